// The sort's output written through a writable mapping of the whole file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file.h"

namespace velta::tools {

// The rule every writer of the sort follows for the one line without a final
// line feed (the input's last line): it gets a carriage return and line feed
// when the output, with the line, is still shorter than the input.
inline bool WantsLineEnd(std::uint64_t writtenWithLine, std::uint64_t inputSize) {
    return writtenWithLine < inputSize;
}

class MappedOutput {
public:
    MappedOutput() = default;
    // Releases whatever of the output is still open (view, then file).
    ~MappedOutput();
    MappedOutput(const MappedOutput&) = delete;
    MappedOutput& operator=(const MappedOutput&) = delete;

    // Creates `name` with room for `inputSize` + 2 bytes, reserved on the
    // file system before it is mapped, so that a full disk shows up here and
    // never as a fault while lines are copied. The view's address, or null
    // when the output cannot be mapped (then nothing of it stays open).
    unsigned char* MapFile(const std::string& name, std::uint32_t inputSize);

    // Copies one line into the view; `countWritten` becomes `length`. A line
    // without a final line feed gets a carriage return and line feed when
    // they still leave the output shorter than the input. False, with
    // nothing copied, when the line does not fit: the lines of an input hold
    // no more than its bytes, so the input was written over meanwhile.
    bool AppendLine(const unsigned char* bytes, std::uint32_t length, std::uint32_t& countWritten) {
        countWritten = length;
        if (std::uint64_t{written} + length > mappedSize) return false;
        std::memcpy(view + written, bytes, length);
        written += length;
        if (bytes[length - 1] != 0x0A && WantsLineEnd(written, std::uint64_t{mappedSize} - 2)) {
            view[written] = 0x0D;
            view[written + 1] = 0x0A;
            written += 2;
        }
        if (written >= dropMark_) DropWritten();
        return true;
    }

    // Copies bytes that are no line (a byte order mark) into the view; false
    // as AppendLine.
    bool AppendBytes(const unsigned char* bytes, std::uint32_t length) {
        if (std::uint64_t{written} + length > mappedSize) return false;
        std::memcpy(view + written, bytes, length);
        written += length;
        return true;
    }

    // Unmaps the view, cuts the file to `written` bytes and closes it.
    // Throws DiskFull when any of these fails.
    void Finish();

    struct DiskFull {};

    std::uint32_t mappedSize = 0;
    std::string fileName;
    platform::File file;
    platform::MappedView mapping;
    unsigned char* view = nullptr;
    std::uint32_t written = 0;

private:
    // The pages written are left to the page cache every so often: they are
    // not touched again, and the process need not hold them.
    static constexpr std::uint32_t kDropStep = 16u << 20;
    void DropWritten();
    std::uint32_t dropped_ = 0;
    std::uint32_t dropMark_ = kDropStep;

    void Close();
};

}  // namespace velta::tools
