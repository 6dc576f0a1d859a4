/*
 * Holds the member application purely as data: its picture, the slots its answers are read at, the
 * lines of its file and the note after it. kMemberForm ties these together, and other code reaches
 * them through it. The parts meet by position and by name: a slot must fall on the picture's dots,
 * and a name in braces in the body must match an answer's name letter for letter. The compiler
 * checks neither, so a change to one part has to be carried into the others by hand.
 */
#include "applications/kind.h"

namespace zoq {

namespace {

// Rows and columns count from 1, and the answer slots repeat these positions as numbers: the first
// board's dots begin at column 33 of row 7, just past the bracket in column 32, hence its slot
// {33, 7}. Moving a field means changing its slot as well. Rows 2 to 4 hold the personal answers,
// whose slots all kinds share, so those dots cannot move for this form alone.
constexpr std::string_view kMemberPicture[] = {
    "┌─────────────────────────┼────Φ MEMBER APP Φ────┼────────────────────────────┐ ",
    "│ HÆ∩DLε » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CÜΓΓENT ÆGE » [∙∙]                   │ ",
    "│ REAL ƒiRST ∩AME » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CiTY » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]        │ ",
    "│ VOiCE NUMBER » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]     STaTE » [∙∙]                        └┘ ",
    "└┘                                                                              ",
    "┌──────────         ────               ─                      ────        ─   ┐ ",
    "  LiST 3 BEST BOARDS YOUR ON » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]  AC [∙∙∙]          │ ",
    "                               [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]  AC [∙∙∙]            ",
    "                               [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]  AC [∙∙∙]            ",
    "  HOW OFTEN DO YOU CALL LD? [∙∙∙∙∙∙∙∙∙∙∙]                                       ",
    "  DO YOU PHREAK? [∙∙∙]                                                          ",
    "  HOW MANY MEGS DO YOU GET A WEEK? [∙∙∙∙]                                       ",
    "  WOULD YOU CALL THE WHQ DAILY? [∙∙∙]                                           ",
    "         IF NOT, HOW OFTEN? [∙∙∙∙∙∙∙∙∙∙∙∙∙]                                     ",
    "                                                                                ",
    "  3 USERS YOU KNOW » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]  AC [∙∙∙]                           ",
    "                     [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]  AC [∙∙∙]                           ",
    "                     [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]  AC [∙∙∙]                           ",
    "└──────  ────   ──       ─  ·                     ·       ─    ───     ────── ┘ ",
};

// One character stands for each glyph of the picture, row by row, with "." under the spaces. On
// row 7 the brackets at columns 32 and 58 have "f" and the 25 dots between them "3". A glyph added
// or dropped without its character puts the rest of that row out of step.
constexpr std::string_view kMemberColours[] = {
    "aaaaaaaaaaaaaaaaaaaaaaaaaa2aaaa2.aaaaaa.aaa.2aaaa2aaaaaaaaaaaaaaaaaaaaaaaaaaaaa.",
    "a.222222.a.f8888888888888888888888888f...2222222.222.a.f88f...................a.",
    "a.2222.22222.2222.a.f8888888888888888f...2222.a.f88888888888888888888f........a.",
    "a.22222.222222.a.f88888888888888888f.....22222.a.f88f........................aa.",
    "aa..............................................................................",
    "aaaaaaaaaaa.........aaaa...............a......................aaaa........a...a.",
    "..9999.9.9999.999999.9999.99.b.f3333333333333333333333333f..99.f333f..........a.",
    "...............................f3333333333333333333333333f..99.f333f............",
    "...............................f3333333333333333333333333f..99.f333f............",
    "..999.99999.99.999.9999.999.f33333333333f.......................................",
    "..99.999.9999999.f333f..........................................................",
    "..999.9999.9999.99.999.999.9.99999.f3333f.......................................",
    "..99999.999.9999.999.999.999999.f333f...........................................",
    ".........bb.bbbb.bbb.bbbbbb.f3333333333333f.....................................",
    "................................................................................",
    "..9.99999.999.9999.b.f33333333333333333333f..99.f333f...........................",
    ".....................f33333333333333333333f..99.f333f...........................",
    ".....................f33333333333333333333f..99.f333f...........................",
    "aaaaaaa..aaaa...aa.......a..a.....................a.......a....aaa.....aaaaaa.a.",
};

// The kind's own answers in reading order, after the six personal ones, each by its name and
// the slot it is read at; the body names them.
constexpr AnswerRow kAnswers[] = {
    {"Board1", {33, 7}},
    {"Board1AreaCode", {65, 7}},
    {"Board2", {33, 8}},
    {"Board2AreaCode", {65, 8}},
    {"Board3", {33, 9}},
    {"Board3AreaCode", {65, 9}},
    {"LongDistanceCalls", {30, 10}},
    {"Phreaks", {19, 11}},
    {"MegsPerWeek", {37, 12}},
    {"CallsHeadquartersDaily", {34, 13}},
    {"HowOftenIfNot", {30, 14}},
    {"User1", {23, 16}},
    {"User1AreaCode", {50, 16}},
    {"User2", {23, 17}},
    {"User2AreaCode", {50, 17}},
    {"User3", {23, 18}},
    {"User3AreaCode", {50, 18}},
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " Boards Call »  1] {Board1}  [{Board1AreaCode}]",
    "                2] {Board2}  [{Board2AreaCode}]",
    "                3] {Board3}  [{Board3AreaCode}]",
    "{SeparatorLine}",
    " Call out LD: {LongDistanceCalls}",
    " Phreak? {Phreaks}",
    " Amount of megs receive in a week: {MegsPerWeek}",
    " Will call WHQ daily? {CallsHeadquartersDaily}",
    "   If not, how often: {HowOftenIfNot}",
    " Users he/she knows:  1] {User1}  [{User1AreaCode}]",
    "                      2] {User2}  [{User2AreaCode}]",
    "                      3] {User3}  [{User3AreaCode}]",
    "{SeparatorLine}",
};

}  // namespace

// The spans own nothing; the arrays they view have static storage, so they stay valid as long as
// the program runs. A const object at namespace scope is local to its source file unless declared
// extern first, so the header must stay included for FormOf to link to this one. The picture has
// 19 rows, which puts the first prompt on row 20; adding or removing a row changes that number
// too.
const ApplicationForm kMemberForm{
    .name = "member",
    .title = "Member",
    .title_indent = 27,
    .suffix = "MEM",
    .menu = {"                  [ ]  Apply as a Member                   │                    ",
             "..................2.2..ff777.78.8.888888...................2...................."},
    .picture = {kMemberPicture, kMemberColours},
    .answers = kAnswers,
    .row_after_last_answer = 20,
    .body = kBody,
    .note = {true,
             {"      NOTE: ZIP up the member application by naming the ZIP with",
              "            your handle and upload it to Hollow Of Ember",
              "            {BoardPhoneNumber} thru the matrix logon... "}},
};

}  // namespace zoq
