// Reporting on a terminal: messages and errors on standard error, prefixed
// "velta-cli: ", and each phase's caption, counter and bar redrawn in place.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "report/reporter.h"

namespace velta::cli {

class TerminalReporter : public report::Reporter {
public:
    // `progress`: draw progress lines (standard error is a terminal and the
    // user did not ask for quiet).
    explicit TerminalReporter(bool progress);

    void MessageBox(const std::string& text, unsigned style) override;
    void ErrorDialog(const std::string& text) override;
    std::unique_ptr<report::ProgressSink> OpenProgress() override;
    void WaitCursor(bool) override {}

    int errors() const { return errors_; }
    // A note drawn before each caption of the progress lines that follow
    // (the run's code page).
    void SetProgressNote(const std::string& text) { note_ = text; }


private:
    bool progress_;
    int errors_ = 0;
    std::string note_;
};

}  // namespace velta::cli
