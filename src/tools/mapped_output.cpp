#include "tools/mapped_output.h"

#include "tools/tool.h"

namespace velta::tools {

MappedOutput::~MappedOutput() { Close(); }

void MappedOutput::Close() {
    mapping.Unmap();
    view = nullptr;
    file.Close();
}

unsigned char* MappedOutput::MapFile(const std::string& name, std::uint32_t inputSize) {
    Close();
    // The input is below 4 GiB - 2 bytes, so this stays in 32 bits.
    mappedSize = inputSize + 2;
    fileName = name;
    written = 0;
    dropped_ = 0;
    dropMark_ = kDropStep;
    file = File::Open(name, Access::ReadWrite, Creation::CreateAlways, Hint::Sequential);
    // Reserving the blocks gives the file its mapped size, all zero. A page
    // of a mapping without a block behind it would fault when first written
    // on a full disk; reserved, it cannot.
    if (!file || !file.Reserve(mappedSize) || !mapping.MapReadWrite(file, mappedSize)) {
        Close();
        return nullptr;
    }
    view = mapping.Data();
    return view;
}

void MappedOutput::DropWritten() {
    mapping.DropPages(dropped_, written - dropped_);
    dropped_ = written;
    dropMark_ = written > UINT32_MAX - kDropStep ? UINT32_MAX : written + kDropStep;
}

void MappedOutput::Finish() {
    // A mapped file cannot be cut while it is mapped: unmap first.
    view = nullptr;
    if (!mapping.Unmap()) throw DiskFull{};
    if (!file.Seek(written, platform::SeekFrom::Begin)) throw DiskFull{};
    if (!file.SetEnd()) throw DiskFull{};
    file.Close();
}

}  // namespace velta::tools
