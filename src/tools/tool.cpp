#include "tools/tool.h"

#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::tools {

bool InputMapped(platform::WholeMap result, const std::string& name) {
    switch (result) {
    case platform::WholeMap::Mapped:
        return true;
    case platform::WholeMap::Empty:
        return false;
    case platform::WholeMap::NotOpened:
        report::ShowErrorText(report::FormatMessage(report::IDS_INPUT_OPEN, report::DisplayName(name)));
        return false;
    case platform::WholeMap::Failed:
        report::ShowError(report::IDS_NO_MEMORY);
        return false;
    }
    return false;
}

}  // namespace velta::tools
