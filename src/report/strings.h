// The string table: every text the program shows, by id, and "%1" formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velta::report {

// Ids of the string table. Texts are UTF-8.
enum StringId : unsigned {
    IDR_MAINFRAME = 128,         // the application's name, the message box caption
    IDS_ABOUT_ITEM = 101,        // the About item of the system menu
    IDS_SHEET_CAPTION = 501,     // the settings sheet's caption

    // The file dialogs' filters ("description|pattern|...||"), titles and
    // the pipeline's names.
    IDS_FILTER_TEXT = 1201,      // input and merge file: text, list, all files
    IDS_INPUT_TITLE = 1202,      // title of the input file dialog
    IDS_DEFAULT_SAVE_EXT = 1203, // "*.txt"
    IDS_OUTPUT_TITLE = 1204,     // title of the output file dialog
    IDS_DEFAULT_EXT = 1205,      // ".OUT", the default output name's extension
    IDS_TEMP_PREFIX = 1206,      // "VLT"
    IDS_OUTPUT_FILTER = 1207,    // output file: out, text, all files

    IDS_SORT_NAME = 3001,
    IDS_READING = 3002,
    IDS_WRITING = 3003,
    IDS_SORTING = 3004,
    IDS_FLUSHING = 3005,
    IDS_SORTING2 = 3006,
    IDS_SLOW_WRITING = 3007,
    IDS_MERGE_NAME = 3100,
    IDS_MERGE_TITLE = 3101,      // title of the merge file dialog
    IDS_MERGE_OPEN = 3102,
    IDS_MERGING = 3103,
    IDS_GREP_NAME = 3200,
    IDS_GREPPING = 3201,
    IDS_GREP_EMPTY = 3202,

    IDS_NO_INPUT = 10000,
    IDS_INPUT_OPEN = 10001,
    IDS_OUTPUT_CREATE = 10002,
    IDS_NO_MEMORY = 10003,
    IDS_SAME_NAME = 10004,
    IDS_DISK_FULL = 10005,
    IDS_COPY_FAILED = 10006,
    IDS_MEMORY_BROKEN = 10007,
    IDS_NO_COMMIT = 10008,

    // Messages of the run request, the pipeline and the tools beyond the
    // first nine: names, patterns, temporary files, moves, changed inputs.
    IDS_SAME_AS_MERGE = 10009,   // output is the merge file
    IDS_TEMP_CREATE = 10011,     // no temporary file in %1, %2 the cause
    IDS_MERGE_READ = 10012,      // merge file unreadable at run time, %1
    IDS_INPUT_CHANGED = 10013,   // %1 file shrank while it was read
    IDS_NAME_TOO_LONG = 10014,   // %1 longer than 259 bytes
    IDS_PATTERN_CHARSET = 10015, // pattern not representable, %1 code page
    IDS_PATTERN_NEWLINE = 10016, // pattern holds a line feed
    IDS_FOLDER_NOT_WRITABLE = 10240, // %1 the folder: gone, read-only, not the user's; %2 the cause
    IDS_RESULT_LOST = 10242,         // final move failed, the result gone with %1, the output's folder
    IDS_FILE_WRITE_FAILED = 10600,   // %1 a file whose write failed: full, an input/output error; %2 the cause
    IDS_FILE_READ_FAILED = 10601,    // %1 a file of the run's own that cannot be read back, %2 the cause
    IDS_MOVE_FAILED = 10602,         // final move failed; %1 the output, %2 the cause; IDS_RESULT_KEPT_IN follows
    IDS_RESULT_KEPT_IN = 10603,      // %1 the temporary file that holds the result
    IDS_MERGE_OPEN_CAUSE = 10605,    // the merge page's check: %1 the merge file, %2 the cause
    IDS_TOO_MANY_FILES = 10424,      // a file not opened or created: no file descriptor left

    // The main dialog's result line and its commands.
    IDS_RESULT_DONE = 10500,          // %1 the input's lines, %2 the output's
    IDS_RESULT_MATCHED = 10501,       // added for the grep: %1 the lines it matched
    IDS_RESULT_DETAILS = 10502,       // %1 the code page, %2 the seconds
    IDS_RESULT_DONE_UNCOUNTED = 10503, // done, the lines not counted
    IDS_RESULT_FAILED_KEPT = 10504,   // a failure, the output as it was
    IDS_RESULT_FAILED_NONE = 10505,   // a failure, no new output made
    IDS_RESULT_STOPPED_KEPT = 10506,  // a stop, the output as it was
    IDS_RESULT_STOPPED_NONE = 10507,  // a stop, no new output made
    IDS_RESULT_LEFT_OVER = 10508,     // a failure, %1 the temporary file holding the result
    IDS_OPEN_FAILED = 10509,          // %1 the file no application opened
    IDS_FILE_GONE = 10510,            // %1 the output or folder gone since the run

    // Refusals of the run request and failed file operations, with the cause.
    IDS_OUTPUT_FOLDER_MISSING = 10511,   // %1 the output's folder
    IDS_OUTPUT_FOLDER_LOCKED = 10512,    // %1 the output's folder, %2 the cause
    IDS_OUTPUT_IS_FOLDER = 10513,        // %1 the output name
    IDS_COPY_FAILED_NAMED = 10514,       // %1 the file copied, %2 the copy; the cause follows
    IDS_MERGE_GONE = 10515,              // %1 the merge file, gone at run time
    IDS_OUTPUT_CREATE_CAUSE = 10516,     // %1 the output, %2 the cause
    IDS_CAUSE_PERMISSION = 10517,        // the causes, by the system's error number
    IDS_CAUSE_READ_ONLY = 10518,
    IDS_CAUSE_NO_ROOM = 10519,
    IDS_CAUSE_NOT_FOUND = 10520,
    IDS_CAUSE_IS_FOLDER = 10521,
    IDS_CAUSE_IO = 10522,
    IDS_CAUSE_TOO_MANY_FILES = 10523,
    IDS_CAUSE_OTHER = 10524,             // %1 the error number
    IDS_CAUSE_READ = 10525,              // a read that failed
    IDS_CAUSE_EXISTS = 10604,            // a name taken (every temporary file's name)
    IDS_CAUSE_NAME_TOO_LONG = 10606,     // a name or a part of it longer than the file system takes

    IDS_NO_TOOL = 10526,                 // Run with no tool on
    IDS_CREATE_QUESTION = 10527,         // the output dialog: %1 a new file, create it?
    IDS_CAUSE_NOT_REGULAR = 10528,       // a cause: a folder, a FIFO where a file was wanted
    IDS_INPUT_OPEN_CAUSE = 10529,        // %1 the input that cannot be opened, %2 the cause
    // Files of a run that are not what they must be.
    IDS_TEMP_REPLACED = 10400,       // %1 a temporary file whose name now holds another file
    IDS_NOT_REGULAR = 10401,         // %1 an input or merge file that is a device, FIFO, socket
    IDS_NOT_MAPPABLE = 10402,        // %1 a file the kernel cannot map
    IDS_OUTPUT_NOT_REGULAR = 10403,  // %1 an output that is a device, FIFO, socket
    IDS_OUTPUT_IS_STDOUT = 10404,    // %1 an output that is the program's standard output
    IDS_OUTPUT_IS_STDERR = 10405,    // %1 an output that is the program's standard error
    IDS_STREAM_READ = 10406,         // %1 a file read to its end, not into %2, a temporary file; the cause follows

    // The run's code page.
    IDS_CODE_PAGE_FOUND = 10260,      // %1 the code page found for the run
    IDS_ENCODING_QUESTION = 10261,    // input %1 and merge file %2 differ: go on?
    IDS_ENCODING_WARNING = 10262,     // the same, as velta-cli's warning
    IDS_CODE_PAGE_AUTO = 10263,       // the main dialog's choice "automatic"
    IDS_CODE_PAGE_AUTO_FOUND = 10264, // the same after a run, %1 what was found
    IDS_CODE_PAGE_ONE_BYTE = 10265,   // the one-byte rule, as a code page's name

    // The progress window's counters.
    IDS_COUNT_BYTES = 10480,          // %1 a total in bytes
    IDS_COUNT_KB = 10481,             // %1 a total in kilobytes (1000 bytes)
    IDS_COUNT_MB = 10482,             // %1 a total in megabytes (1000 000 bytes)
    IDS_COUNT_LINES = 10483,          // %1 a total in lines
    IDS_COUNT_GROUPS = 10484,         // %1 the number of groups of runs the sort merges
    IDS_PROGRESS_ELAPSED = 10485,     // %1 the time a phase without counters has taken, "m:ss"
    // The sort page's preview of the input.
    IDS_PREVIEW_TITLE = 10540,        // the preview window's caption
    IDS_PREVIEW_NO_NAME = 10541,      // no input named in the main dialog
    IDS_PREVIEW_MISSING = 10542,      // %1 the input, not there
    IDS_PREVIEW_UNREADABLE = 10543,   // %1 the input, cannot be read
    IDS_PREVIEW_EMPTY = 10544,        // %1 the input, holds no line
    IDS_PREVIEW_FILE = 10545,         // %1 the input's name
    IDS_PREVIEW_CODE_PAGE = 10546,    // %1 the code page of the lines
    IDS_PREVIEW_MORE = 10547,         // %1 the lines shown of a longer file
    IDS_PREVIEW_KEY = 10548,          // %1 the key column
    IDS_PREVIEW_KEY_AT = 10549,       // %1 the current line, %2 the character the key starts with
    IDS_PREVIEW_KEY_INSIDE = 10550,   // %1 the current line, %2 IDS_PREVIEW_BYTE_OF: inside a character
    IDS_PREVIEW_BYTE_OF = 10551,      // %1 a character, %2 which of its bytes
    IDS_PREVIEW_KEY_EMPTY = 10552,    // %1 the current line, which ends before the key column
    IDS_PREVIEW_NO_COLUMN = 10553,    // the column field holds no key column
    IDS_PREVIEW_HINT = 10554,         // how to choose a column
    IDS_PREVIEW_TAB = 10555,          // a tab, as the key's first character
    IDS_PREVIEW_CONTROL = 10556,      // %1 a control character's code
    IDS_PREVIEW_BYTES = 10557,        // %1 bytes that are no character
    IDS_PREVIEW_SPACE = 10558,        // a space, as the key's first character

    // velta-cli's own texts.
    IDS_CLI_UNKNOWN_OPTION = 10100,   // %1 the option as given
    IDS_CLI_MISSING_VALUE = 10101,    // %1 the option
    IDS_CLI_EXTRA_ARGUMENT = 10102,   // %1 the argument
    IDS_CLI_UNEXPECTED_VALUE = 10103, // %1 the option, which takes no value
    IDS_CLI_UNKNOWN_TOOL = 10104,     // %1 the name in --order
    IDS_CLI_EMPTY_TOOL = 10105,       // %1 the whole --order list
    IDS_CLI_TOOL_OPTION = 10106,      // %1 the option, %2 its tool, not in --order
    IDS_CLI_NEED_MERGE_FILE = 10107,  // merge in the order without -m
    IDS_CLI_NEED_PATTERN = 10108,     // grep in the order without -e
    IDS_CLI_BAD_CODE_PAGE = 10109,    // %1 the value of --code-page
    IDS_CLI_BAD_CODE_PAGE_ENV = 10110, // %1 the value of VELTA_CODEPAGE
    IDS_CLI_TRY_HELP = 10111,         // after a usage error
    IDS_CLI_STDIN_FAILED = 10112,     // standard input not read; %1 the file it went to, %2 the cause
    IDS_CLI_STDOUT_FAILED = 10113,    // the result not written to standard output; %1 the cause
    IDS_CLI_STDIN_NAME = 10114,       // standard input, as a file name in a message
    IDS_CLI_STDOUT_IS_INPUT = 10115,  // added to 10004: the output is standard output
    IDS_CLI_STDOUT_IS_MERGE = 10116,  // added to 10009: the output is standard output
    IDS_CLI_BAD_THREADS = 10280,      // %1 the value of --threads
    IDS_CLI_HELP = 10150,             // --help up to its option list; %1 the tools
    IDS_CLI_HELP_ORDER = 10340,       // --order in the option list; %1 the tools, %2 the default order
    IDS_CLI_HELP_KEY_COLUMN = 10341,  // the other options in the option list
    IDS_CLI_HELP_DESCENDING = 10342,
    IDS_CLI_HELP_UNIQUE = 10343,
    IDS_CLI_HELP_MERGE_FILE = 10344,
    IDS_CLI_HELP_PATTERN = 10345,
    IDS_CLI_HELP_HEAD_ONLY = 10346,
    IDS_CLI_HELP_MATCH_CASE = 10347,
    IDS_CLI_HELP_INVERT = 10348,
    IDS_CLI_HELP_CODE_PAGE = 10349,
    IDS_CLI_HELP_THREADS = 10350,
    IDS_CLI_HELP_QUIET = 10351,
    IDS_CLI_HELP_HELP = 10352,
    IDS_CLI_HELP_VERSION = 10353,
    IDS_CLI_HELP_TOOL_FIRST = 10354,  // %1 a tool's options, %2 the tool: the first of the tools
    IDS_CLI_HELP_TOOL_NEXT = 10355,   // the same for each further tool
    IDS_CLI_HELP_TOOL_END = 10356,    // the end of that sentence, and how --order is spelt
    IDS_CLI_HELP_TAIL = 10357,        // --help after its option list
    IDS_CLI_VERSION = 10151,          // the text of --version

    // The desktop program's command line.
    IDS_DESK_USAGE = 10300,           // the text of velta --help
    IDS_DESK_BAD_OPTION = 10301,      // an option velta does not know
    IDS_DESK_EXTRA_ARGUMENT = 10302,  // a name after the input and output names
    // The profile left alone, told on the terminal; %1 its name.
    IDS_PROFILE_NOT_FILE = 10420,          // not a regular file (a FIFO, a directory, a link to none)
    IDS_PROFILE_TOO_LARGE = 10421,         // larger than a profile may be
    IDS_PROFILE_UNREADABLE = 10422,        // a regular file that cannot be read
    IDS_PROFILE_LINK_NOT_PROFILE = 10423,  // a link to a file that is no profile

    // The framework's own texts.
    IDS_HELP_FAILED = 61703,     // the help window could not be opened
    AFX_IDP_PARSE_INT = 61712,
    AFX_IDP_PARSE_REAL = 61713,
    AFX_IDP_PARSE_INT_RANGE = 61714,
    AFX_IDP_PARSE_REAL_RANGE = 61715,
    AFX_IDP_PARSE_STRING_SIZE = 61716,
    // The settings sheet's buttons.
    IDS_SHEET_OK = 61984,        // "OK"
    IDS_SHEET_CANCEL = 61985,    // "ｷｬﾝｾﾙ"
    IDS_SHEET_APPLY = 61986,     // "適用(&A)"
    IDS_SHEET_HELP = 61987,      // "ﾍﾙﾌﾟ(&H)"
};

// The cause of a failed file operation, by the system's error number
// (IDS_CAUSE_...); 0 for a file that the platform refused to open because
// it is not a regular file.
std::string CauseText(int errorNumber);

// The text of a string id; empty when the table has no such id.
std::string LoadString(unsigned id);

// Replaces "%1", "%2", ... in `text` by the arguments; a "%" followed by
// anything else stays as it is.
std::string FormatText(std::string_view text, std::string_view a1 = {},
                       std::string_view a2 = {});

// LoadString(id) formatted with the arguments.
std::string FormatMessage(unsigned id, std::string_view a1 = {}, std::string_view a2 = {});

// A number in decimal with its digits in groups of three ("12,345,678").
std::string GroupedNumber(std::uint64_t value);

}  // namespace velta::report
