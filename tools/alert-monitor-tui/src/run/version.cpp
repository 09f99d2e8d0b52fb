#include "alert_monitor_tui/run/version.hpp"
