/*
 * Settles which code page a run uses, hands it to the tools and words the message about
 * conflicting files. DecideCodePage fills a RunEncoding, whose codePage goes to UseCodePage and
 * whose two detections go to MismatchText.
 */
#include "pipeline/encoding.h"

#include "report/strings.h"

namespace velta::pipeline {

RunEncoding DecideCodePage(const platform::CodePageChoice& choice, const std::string& inputName,
                           const std::string* mergeFile) {
    RunEncoding run;
    if (!choice.automatic) {
        run.codePage = platform::CodePage(choice.id);
        return run;
    }
    run.automatic = true;
    const std::string language = platform::LocaleName();
    run.input = platform::DetectFile(inputName, language);
    if (mergeFile) run.merge = platform::DetectFile(*mergeFile, language);
    // Plain ASCII gives no evidence, so it yields to the next source: an ASCII input with a merge
    // file found as 932 runs in 932.
    if (run.input.nonAscii)
        run.codePage = platform::CodePage(run.input.codePage);
    else if (run.merge.nonAscii)
        run.codePage = platform::CodePage(run.merge.codePage);
    else
        run.codePage = platform::CodePage::OfLocale();
    // Both files must hold non-ASCII text to conflict; input 932 with merge 936 does, input 932
    // with an ASCII merge file does not.
    run.mismatch = run.input.nonAscii && run.merge.nonAscii && run.input.codePage != run.merge.codePage;
    return run;
}

void UseCodePage(const ToolSet& tools, const platform::CodePage& codePage) {
    // Slots of the tool set may be null.
    for (tools::Tool* tool : tools.byIndex)
        if (tool) tool->codePage = codePage;
}

std::string CodePageName(unsigned id) {
    switch (id) {
    case 932: return "Shift-JIS";
    case platform::CodePage::kUtf8: return "UTF-8";
    case 936: return "GBK";
    case 949: return "UHC";
    case 950: return "Big5";
    case 1361: return "Johab";
    default: break;
    }
    const std::string oneByte = report::LoadString(report::IDS_CODE_PAGE_ONE_BYTE);
    // Id 0 has no number worth showing, so the general name stands alone.
    return id == 0 ? oneByte : oneByte + " (" + std::to_string(id) + ")";
}

std::string MismatchText(unsigned messageId, const RunEncoding& encoding) {
    return report::FormatMessage(messageId, CodePageName(encoding.input.codePage),
                                 CodePageName(encoding.merge.codePage));
}

}  // namespace velta::pipeline
