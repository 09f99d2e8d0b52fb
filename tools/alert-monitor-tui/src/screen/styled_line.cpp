/*
 * Keeps a line as plain text plus a list of style runs, and turns it into terminal bytes only when
 * a palette is given. A run stores its style and the byte offset where it ends; it begins where
 * the run before it ended, so runs must stay in text order.
 */
#include "alert_monitor_tui/screen/styled_line.hpp"

#include "alert_monitor_tui/screen/palette.hpp"
#include "screen/text_columns.hpp"

namespace alert_monitor_tui {

std::string_view escape_of(Style style, const Palette& palette) noexcept { return palette[style]; }

StyledLine& StyledLine::add(Style style, std::string_view text) {
    text_ += text;
    // Plain text right after other text needs no run of its own.
    if (style == Style::none && !runs_.empty()) {
        runs_.back().end = static_cast<std::uint32_t>(text_.size());
    } else {
        runs_.push_back(Run{style, static_cast<std::uint32_t>(text_.size())});
    }
    return *this;
}

StyledLine& StyledLine::add(const StyledLine& other) {
    std::uint32_t begin = 0;
    // Goes through add, so the offsets are recomputed for this line, and a leading unstyled run
    // joins the run already here.
    for (const Run& run : other.runs_) {
        add(run.style, std::string_view(other.text_).substr(begin, run.end - begin));
        begin = run.end;
    }
    return *this;
}

void StyledLine::append_to(std::string& out, const Palette& palette) const {
    std::uint32_t begin = 0;
    for (const Run& run : runs_) {
        out += palette[run.style];
        out.append(text_, begin, run.end - begin);
        begin = run.end;
    }
}

std::string StyledLine::bytes(const Palette& palette) const {
    std::string out;
    // An estimate of five bytes per escape; longer ones only make the string grow.
    out.reserve(text_.size() + runs_.size() * 5);
    append_to(out, palette);
    return out;
}

void StyledLine::append_clipped(std::string& out, std::size_t columns, const Palette& palette) const {
    const std::string_view all(text_);
    // Everything up to `cut` in the text fits in `columns`.
    const text::Cut kept = text::first_cells(all, columns);
    // A byte offset, not a cell count, so it can be compared with the ends of the runs.
    const std::size_t cut = kept.kept.size();
    // Set when a wide character crosses the limit: with 5 columns and a two-cell character
    // starting in the fifth, 4 cells are kept and a blank fills the last.
    bool blank_due = kept.straddled;
    std::uint32_t begin = 0;
    // Escapes are written even for runs past the cut, so a closing reset still reaches the
    // terminal.
    for (const Run& run : runs_) {
        out += palette[run.style];
        if (begin < cut) out.append(all.substr(begin, std::min<std::size_t>(run.end, cut) - begin));
        // The blank for a straddling character, in the style of that character.
        if (blank_due && run.end > cut) {
            out += ' ';
            blank_due = false;
        }
        begin = run.end;
    }
}

std::size_t StyledLine::cells() const noexcept { return text::cells(text_); }

}  // namespace alert_monitor_tui
