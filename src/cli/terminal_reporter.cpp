#include "cli/terminal_reporter.h"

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

// One phase on the terminal: "caption current/total", redrawn at most a few
// times a second however often the counter changes.
class TerminalProgress : public report::ProgressSink {
public:
    TerminalProgress() : title_(report::ForLocaleCharset(report::LoadString(report::IDS_READING))) {
        Draw(true);
    }
    ~TerminalProgress() override { Close(); }

    void SetTitle(const std::string& text) override {
        title_ = report::ForLocaleCharset(text);
        Draw(true);
    }
    void SetTotal(std::uint32_t value) override {
        total_ = std::to_string(value);
        Draw(true);  // once a phase
    }
    void SetCurrent(std::uint32_t value) override {
        current_ = value;
        hasCurrent_ = true;
        Draw(false);
    }
    void Close() override {
        if (closed_) return;
        closed_ = true;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    void Draw(bool force) {
        auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        std::string line = "\r\033[K" + title_;
        if (hasCurrent_ || !total_.empty())
            line += " " + (hasCurrent_ ? std::to_string(current_) : std::string()) + "/" + total_;
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    std::string title_;
    std::string total_;
    std::uint32_t current_ = 0;
    bool hasCurrent_ = false;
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
    return std::make_unique<TerminalProgress>();
}

}  // namespace velta::cli
