#include "cli/terminal_reporter.h"

#include <algorithm>
#include <cstdio>

#include "report/names.h"
#include "report/strings.h"

namespace velta::cli {

namespace {

// The texts are UTF-8; the terminal shows the locale's charset.
void PrintLine(const std::string& text, bool clear) {
    // A progress line may stand on the terminal: clear it first.
    std::fprintf(stderr, "%svelta-cli: %s\n", clear ? "\r\033[K" : "",
                 report::ForLocaleCharset(text).c_str());
    std::fflush(stderr);
}

// One progress window on the terminal: "caption current/total", and once
// the phase has a total the bar of the phase with its percentage; redrawn at
// most a few times a second however often the counter changes. The last
// values of a phase are always drawn once: when the counter reaches the
// total, and at the end of the phase (a new caption, or the window closed)
// when they changed since the last drawing, so that a phase shorter than the
// redraw interval still shows its final count.
class TerminalProgress : public report::ProgressSink {
public:
    explicit TerminalProgress(const std::string& note)
        : note_(note.empty() ? std::string() : report::ForLocaleCharset(note) + " "),
          title_(report::ForLocaleCharset(report::LoadString(report::IDS_READING))) {
        Draw(true);
    }
    ~TerminalProgress() override { Close(); }

    void SetTitle(const std::string& text) override {
        if (undrawn_) Draw(true);
        title_ = report::ForLocaleCharset(text);
        Draw(true);
    }
    void SetTotal(std::uint64_t value) override {
        total_ = value;
        hasTotal_ = true;
        Draw(true);  // once a phase
    }
    void SetCurrent(std::uint64_t value) override {
        if (hasCurrent_ && current_ == value) return;
        current_ = value;
        hasCurrent_ = true;
        undrawn_ = true;
        Draw(hasTotal_ && value == total_);
    }
    void Close() override {
        if (closed_) return;
        closed_ = true;
        if (undrawn_) Draw(true);
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    void Draw(bool force) {
        auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        undrawn_ = false;
        std::string line = "\r\033[K" + note_ + title_;
        if (hasCurrent_ || hasTotal_)
            line += " " + (hasCurrent_ ? std::to_string(current_) : std::string()) + "/" +
                    (hasTotal_ ? std::to_string(total_) : std::string());
        if (hasTotal_) line += " " + Bar();
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    const std::string note_;

    // "[#####---------------]  25%": the current count over the total, in
    // kBarCells cells and in percent, rounded down.
    std::string Bar() const {
        constexpr unsigned kBarCells = 20;
        const std::uint64_t current = hasCurrent_ ? current_ : 0;
        const unsigned percent =
            total_ == 0 ? 100u : static_cast<unsigned>(std::min<std::uint64_t>(current * 100 / total_, 100));
        const unsigned filled = percent * kBarCells / 100;
        char tail[8];
        std::snprintf(tail, sizeof tail, "] %3u%%", percent);
        return "[" + std::string(filled, '#') + std::string(kBarCells - filled, '-') + tail;
    }

    std::string title_;
    std::uint64_t total_ = 0;
    bool hasTotal_ = false;
    std::uint64_t current_ = 0;
    bool hasCurrent_ = false;
    bool undrawn_ = false;  // the counter changed since the last drawing
    bool closed_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

TerminalReporter::TerminalReporter(bool progress) : progress_(progress) {}

void TerminalReporter::MessageBox(const std::string& text, unsigned) { PrintLine(text, progress_); }

void TerminalReporter::ErrorDialog(const std::string& text) {
    ++errors_;
    PrintLine(text, progress_);
}

std::unique_ptr<report::ProgressSink> TerminalReporter::OpenProgress() {
    if (!progress_) return nullptr;
    return std::make_unique<TerminalProgress>(note_);
}

}  // namespace velta::cli
