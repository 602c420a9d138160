// The code page of a run: the user's choice, or when it is automatic the
// code page found in the input file (and the merge file), decided after the
// run request's checks and before the output is touched.
//
// Rules: a chosen number is used as it is, with nothing read. Automatic
// takes the input's code page when the input holds text beyond ASCII, else
// the merge file's when it does, else the locale's. An input and a merge
// file that both hold such text in different code pages are a mismatch,
// which the front end puts to the user (the desktop program asks, velta-cli
// warns and goes on); the run then takes the input's code page.
#pragma once

#include <string>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "platform/detect.h"

namespace velta::pipeline {

struct RunEncoding {
    platform::CodePage codePage;
    bool automatic = false;      // found from the files
    platform::TextEncoding input;
    platform::TextEncoding merge;  // when the run merges
    bool mismatch = false;
};

// Decides the run's code page. `mergeFile` is null when the run does not
// merge.
RunEncoding DecideCodePage(const platform::CodePageChoice& choice, const std::string& inputName,
                           const std::string* mergeFile);

// Sets the run's code page on every tool of `tools`.
void UseCodePage(const ToolSet& tools, const platform::CodePage& codePage);

// A code page's name as the user reads it: "Shift-JIS", "UTF-8", "GBK",
// "UHC", "Big5", "Johab"; a one-byte code page as "1バイト文字 (1252)".
std::string CodePageName(unsigned id);

// The text of the mismatch (IDS_ENCODING_QUESTION the question,
// IDS_ENCODING_WARNING the warning), naming both encodings.
std::string MismatchText(unsigned messageId, const RunEncoding& encoding);

}  // namespace velta::pipeline
