#include "alert_monitor_tui/version.hpp"
