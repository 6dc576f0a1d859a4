/*
 * Describes the courier application: its screen, its answer slots and its part of the file. The
 * answers are listed as they stand on the screen, from top to bottom, but kBody prints them in
 * another order: the three affiliations, third to fifth in kAnswers, come first in the file, ahead
 * of PayOrPhreak and WeeklyWhqCalls. The names carry an answer from one order to the other, so
 * they must be spelled alike in both tables. Position in kAnswers counts too, because
 * ApplicationFileBytes takes one answer per slot in reading order, these eleven after the six
 * personal ones.
 */
#include "applications/kind.h"

namespace zoq {

namespace {

// Twenty rows, with the courier slots in two boxes: rows 7 to 15, then rows 19 and 20. A slot is
// the column after its '[': the bracket of "MODEM SPEED »" is in column 17, so ModemSpeed is {18,
// 13}, and its five dots have room for 14400. The affiliation slots share column 31 and differ
// only in their rows, 9 to 11. A row inserted above a slot adds one to the row of every slot below
// it.
constexpr std::string_view kCourierPicture[] = {
    "┌─────────────────────────┼────Φ COURIER APP Φ────┼───────────────────────────┐ ",
    "│ HÆ∩DLε » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CÜΓΓENT ÆGE » [∙∙]                   │ ",
    "│ REAL ƒiRST ∩AME » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CiTY » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]        │ ",
    "│ VOiCE NUMBER » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]     STaTE » [∙∙]                        └┘ ",
    "└┘                                                                              ",
    "┌──────────         ────               ─                      ────        ─   ┐ ",
    "  DO YOÜ PAY OR PHREAK CALLS? [∙∙∙∙∙∙]                                        │ ",
    "  # OF TIMES YOU'LL CALL THE WHQ IN A WEEK » [∙∙]                               ",
    "  3 GROUPS AFFiLiATED WITH » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                             ",
    "                             [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                             ",
    "                             [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                             ",
    "  MODEM TYPE/BRAND » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                                     ",
    "  MODEM SPEED » [∙∙∙∙∙] NOT COMPRESSION RATE!                                   ",
    "  SUPPORTS V32? [∙∙∙]                                                           ",
    "│ SUPPORTS HST? [∙∙∙]                                                           ",
    "└────  ───     ──       ─  ·                   ·    ─   ──    ────     ───────┘ ",
    "                                                                                ",
    "┌───      ────       ──           ·      ·  ──            ───         ─ ──────┐ ",
    "  WHY SHOULD YOU BE A COURiER » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]     │ ",
    "│ ARE YOU CURRENTLY A COURIER FOR A GROUP? IF SO, WHICH? » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]  ",
};

// Follows the picture row for row and column for column. Between the f of the brackets, the
// personal slots have 8, those of the first courier box 3 and those of the last box 7. A slot
// widened in the picture needs as many more of its character here, with blanks taken out so that
// the row stays 80 long.
constexpr std::string_view kCourierColours[] = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaa2aaaa2.aaaaaaa.aaa.2aaaa2aaaaaaaaaaaaaaaaaaaaaaaaaaaa.",
    "a.222222.a.f8888888888888888888888888f...2222222.222.a.f88f...................a.",
    "a.2222.22222.2222.a.f8888888888888888f...2222.a.f88888888888888888888f........a.",
    "a.22222.222222.a.f88888888888888888f.....22222.a.f88f........................aa.",
    "aa..............................................................................",
    "aaaaaaaaaaa.........aaaa...............a......................aaaa........a...a.",
    "..99.999.999.99.999999.999999.f333333f........................................a.",
    "..9.99.99999.999999.9999.999.999.99.9.9999.b.f33f...............................",
    "..9.999999.9999999999.9999.b.f33333333333333333333f.............................",
    ".............................f33333333333333333333f.............................",
    ".............................f33333333333333333333f.............................",
    "..99999.9999999999.b.f33333333333333333333f.....................................",
    "..99999.99999.b.f33333f.bbb.bbbbbbbbbbb.bbbbb...................................",
    "..99999999.9999.f333f...........................................................",
    "a.99999999.9999.f333f...........................................................",
    "aaaaa..aaa.....aa.......a..a...................a....a...aa....aaaa.....aaaaaaaa.",
    "................................................................................",
    "aaaa......aaaa.......aa...........a......a..aa............aaa.........a.aaaaaaa.",
    "..555.555555.555.55.5.5555555.d.f777777777777777777777777777777777777777f.....a.",
    "a.555.555.555555555.5.5555555.555.5.555555.55.555.555555.d.f77777777777777777f..",
};

// The kind's own answers in reading order, after the six personal ones, each by its name and
// the slot it is read at; the body names them.
constexpr AnswerRow kAnswers[] = {
    {"PayOrPhreak", {32, 7}},   {"WeeklyWhqCalls", {47, 8}},       {"Affiliation1", {31, 9}},
    {"Affiliation2", {31, 10}}, {"Affiliation3", {31, 11}},        {"ModemType", {23, 12}},
    {"ModemSpeed", {18, 13}},   {"SupportsV32", {18, 14}},         {"SupportsHst", {18, 15}},
    {"WhyCourier", {34, 19}},   {"CurrentCourierGroup", {61, 20}},
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " AFFiLiATiONS »  1] {Affiliation1}",
    "                 2] {Affiliation2}",
    "                 3] {Affiliation3}",
    "{SeparatorLine}",
    " Pay/Phreak Calls: {PayOrPhreak}",
    " # of calls to WHQ in a week: {WeeklyWhqCalls}",
    " Modem brand/type: {ModemType}",
    " Speed of modem: {ModemSpeed}",
    " Support v32? {SupportsV32}",
    " Support HST? {SupportsHst}",
    " Reason to accept: {WhyCourier}",
    " Currently Couriering? {CurrentCourierGroup}",
    "{SeparatorLine}",
};

}  // namespace

const ApplicationForm kCourierForm{
    .name = "courier",
    .title = "Courier",
    .title_indent = 26,
    .suffix = "COUR",
    .menu = {"                · [ ]  Apply as a Courier                                       ",
             "................2.2.2..ff777.78.8.8888888......................................."},
    .picture = {kCourierPicture, kCourierColours},
    .answers = kAnswers,
    .row_after_last_answer = 21,
    .body = kBody,
    .note = {false,
             {"      NOTE: ZIP up the courier application by naming the ZIP with",
              "            your handle and upload it to Hollow Of Ember",
              "            {BoardPhoneNumber} thru the matrix logon... "}},
};

}  // namespace zoq
