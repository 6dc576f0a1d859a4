// A kind of application as the README's recipe adds one: the test suite adds it to a copy of
// the tree. A coder, with two answers of his own after the personal six.
#include "applications/kind.h"

namespace zoq {

namespace {

constexpr std::string_view kCoderPicture[] = {
    "┌─────────────────────────┼─────Φ CODER APP Φ─────┼───────────────────────────┐ ",
    "│ HÆ∩DLε » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CÜΓΓENT ÆGE » [∙∙]                   │ ",
    "│ REAL ƒiRST ∩AME » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CiTY » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]        │ ",
    "│ VOiCE NUMBER » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]     STaTE » [∙∙]                        └┘ ",
    "└┘                                                                              ",
    "┌──────────         ────               ─                      ────        ─   ┐ ",
    "  LANGUAGES YOU CODE iN » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                           ",
    "  YOUR BEST PRODUCTiON » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                       ",
    "└────  ───     ──       ─  ·                   ·    ─   ──    ────     ───────┘ ",
};

constexpr std::string_view kCoderColours[] = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab.22222.222.baaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.",
    "a.222222.a.f8888888888888888888888888f...2222222.222.a.f88f...................a.",
    "a.2222.22222.2222.a.f8888888888888888f...2222.a.f88888888888888888888f........a.",
    "a.22222.222222.a.f88888888888888888f.....22222.a.f88f........................aa.",
    "aa..............................................................................",
    "aaaaaaaaaaa.........aaaa...............a......................aaaa........a...a.",
    "..999999999.999.9999.99.b.f3333333333333333333333333f...........................",
    "..9999.9999.9999999999.b.f333333333333333333333333333333f.......................",
    "aaaaa..aaa.....aa.......a..a...................a....a...aa....aaaa.....aaaaaaaa.",
};

// The kind's own answers in reading order, after the six personal ones.
constexpr AnswerRow kAnswers[] = {
    {"Languages", {28, 7}},
    {"BestProduction", {27, 8}},
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " Languages: {Languages}",
    "{SeparatorLine}",
    " Best production: {BestProduction}",
    "{SeparatorLine}",
};

}  // namespace

const ApplicationForm kCoderForm{
    .name = "coder",
    .title = "Coder",
    .title_indent = 28,
    .suffix = "CODE",
    .menu = {"                │ [ ]  Apply as a Coder                    │                    ",
             "................2.2.2..ff777.78.8.88888....................2...................."},
    .picture = {kCoderPicture, kCoderColours},
    .answers = kAnswers,
    .row_after_last_answer = 10,
    .body = kBody,
    .note = {true,
             {"      NOTE: ZIP up your best production, name the ZIP with your",
              "            handle and upload it to Hollow Of Ember",
              "            {BoardPhoneNumber} thru the matrix logon..."}},
};

}  // namespace zoq
