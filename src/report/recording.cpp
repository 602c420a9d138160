/*
 * Records what a reporter is asked to show as a list of events, in call order, instead of showing
 * it. Each progress sink appends to the list of the reporter that opened it, marking its events
 * with its window number. The query methods scan that list afresh on each call and change nothing.
 * A sink holds a reference to the list, so the reporter must outlive it.
 */
#include "report/recording.h"

#include <map>

#include "report/strings.h"

namespace velta::report {

namespace {

class RecordingSink : public ProgressSink {
public:
    RecordingSink(std::vector<Event>& events, int window) : events_(events), window_(window) {}
    void SetTitle(const std::string& text) override {
        events_.push_back({Event::Title, text, 0, 0, window_});
    }
    void SetTotal(std::uint64_t value) override {
        events_.push_back({Event::Total, {}, 0, value, window_});
    }
    void SetCurrent(std::uint64_t value) override {
        events_.push_back({Event::Current, {}, 0, value, window_});
    }
    void Close() override {
        // An explicit Close followed by the destructor records one Close event, which keeps the
        // count in WindowsOpen balanced.
        if (closed_) return;
        closed_ = true;
        events_.push_back({Event::Close, {}, 0, 0, window_});
    }
    ~RecordingSink() override { Close(); }

private:
    std::vector<Event>& events_;
    int window_;
    bool closed_ = false;
};

}  // namespace

void RecordingReporter::MessageBox(const std::string& text, unsigned style) {
    events.push_back({Event::Message, text, style, 0, 0});
}

void RecordingReporter::ErrorDialog(const std::string& text) {
    events.push_back({Event::Error, text, 0, 0, 0});
}

// Windows are numbered from 1; 0 marks events that belong to none. A refusal records nothing and
// uses up no number.
std::unique_ptr<ProgressSink> RecordingReporter::OpenProgress() {
    if (refuseProgress) return nullptr;
    int window = ++windows_;
    events.push_back({Event::Open, {}, 0, 0, window});
    return std::make_unique<RecordingSink>(events, window);
}

void RecordingReporter::WaitCursor(bool busy) {
    events.push_back({busy ? Event::WaitBegin : Event::WaitEnd, {}, 0, 0, 0});
}

std::vector<std::string> RecordingReporter::Errors() const {
    std::vector<std::string> r;
    for (const Event& e : events)
        if (e.kind == Event::Error) r.push_back(e.text);
    return r;
}

std::vector<std::string> RecordingReporter::Messages() const {
    std::vector<std::string> r;
    for (const Event& e : events)
        if (e.kind == Event::Message) r.push_back(e.text);
    return r;
}

std::vector<std::string> RecordingReporter::Titles() const {
    // Every window starts with the template's caption; each SetTitle adds the
    // new caption.
    std::vector<std::string> r;
    for (const Event& e : events) {
        // One window given two titles yields three entries: the caption, then both texts.
        if (e.kind == Event::Open) r.push_back(LoadString(IDS_READING));
        if (e.kind == Event::Title) r.push_back(e.text);
    }
    return r;
}

std::vector<std::uint32_t> RecordingReporter::Values(Event::Kind kind) const {
    std::vector<std::uint32_t> r;
    for (const Event& e : events)
        if (e.kind == kind) r.push_back(e.value);
    return r;
}

int RecordingReporter::WindowsOpen() const {
    int open = 0;
    for (const Event& e : events) {
        if (e.kind == Event::Open) ++open;
        if (e.kind == Event::Close) --open;
    }
    return open;
}

// Call it with no window open: numbering restarts at 1, and a sink still alive would add its Close
// to the emptied list, taking WindowsOpen to -1.
void RecordingReporter::Clear() {
    events.clear();
    windows_ = 0;
}

}  // namespace velta::report
