/*
 * Holds the ANSi/VGA artist application as tables: the screen, the place where each of its own
 * answers is read, and the file lines those answers go into. kArtistForm at the end ties them
 * together. The tables agree only because they are kept in step by hand. A slot in kAnswers is a
 * place on kArtistPicture, a colour row belongs to the picture row of the same index, and a {name}
 * in kBody other than {SeparatorLine} is a name in kAnswers.
 */
#include "applications/kind.h"

namespace zoq {

namespace {

// Slots count columns and rows from 1 and point just past the bracket: the first affiliation's '['
// is in column 23 of the seventh row, so Affiliation1 is read at {24, 7}. Changing the length of a
// prompt moves the slot to its right.
constexpr std::string_view kArtistPicture[] = {
    "┌────────────────────────┼────Φ ANSi ARTiST APP Φ────┼────────────────────────┐ ",
    "│ HÆ∩DLε » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CÜΓΓENT ÆGE » [∙∙]                   │ ",
    "│ REAL ƒiRST ∩AME » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CiTY » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]        │ ",
    "│ VOiCE NUMBER » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]     STaTE » [∙∙]                        └┘ ",
    "└┘                                                                              ",
    "┌──────────         ────               ─                      ────        ─   ┐ ",
    "  ÜSER AFFiLiATiONS » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]      [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]        │ ",
    "                      [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]      [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]          ",
    "  APPLiNG AS AN ANSi/VGA/BOTH ARTiST » [∙∙∙∙]                                   ",
    "  HoW LONG HAVE YOU BEEN AN ARTiST? [∙∙∙∙∙∙∙∙∙∙]                                ",
    "  HoW LoNG DOES iT TAKE U TO MAKE AN ANSI/VGA? [∙∙∙∙∙∙∙∙∙∙]                     ",
    "  LONGEST AMOUNT OF LINES ON AN ANSi U HAVE MADE [∙∙∙∙]                         ",
    "└─   ─────       ──        ─                      ──              ───   ──────┘ ",
};

// One character for each column, with '.' under blanks. Match it to the picture by columns, not
// bytes: the fifth row is 80 columns wide in both, but its two corner pieces take three bytes each
// in UTF-8, so it is 84 bytes there and 80 here.
constexpr std::string_view kArtistColours[] = {
    "aaaaaaaaaaaaaaaaaaaaaaaaa2aaaa2.aaaa.aaaaaa.aaa.2aaaa2aaaaaaaaaaaaaaaaaaaaaaaaa.",
    "a.222222.a.f8888888888888888888888888f...2222222.222.a.f88f...................a.",
    "a.2222.22222.2222.a.f8888888888888888f...2222.a.f88888888888888888888f........a.",
    "a.22222.222222.a.f88888888888888888f.....22222.a.f88f........................aa.",
    "aa..............................................................................",
    "aaaaaaaaaaa.........aaaa...............a......................aaaa........a...a.",
    "..9999.999999999999.b.f3333333333333333333f......f3333333333333333333f........a.",
    "......................f3333333333333333333f......f3333333333333333333f..........",
    "..9999999.99.99.9999999999999.999999.b.f3333f...................................",
    "..999.9999.9999.999.9999.99.9999999.f3333333333f................................",
    "..999.9999.9999.99.9999.9.99.9999.99.999999999.f3333333333f.....................",
    "..9999999.999999.99.99999.99.99.9999.9.9999.9999.f3333f.........................",
    "aa...aaaaa.......aa........a......................aa..............aaa...aaaaaaa.",
};

// The kind's own answers in reading order, after the six personal ones, each by its name and
// the slot it is read at; the body names them.
constexpr AnswerRow kAnswers[] = {
    {"Affiliation1", {24, 7}},  {"Affiliation2", {51, 7}},       {"Affiliation3", {24, 8}},
    {"Affiliation4", {51, 8}},  {"ArtMedium", {41, 9}},          {"TimeAsArtist", {38, 10}},
    {"TimePerPiece", {49, 11}}, {"LongestPieceLines", {51, 12}},
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " AFFiLiATiONS »  1> {Affiliation1}",
    "                 2> {Affiliation2}",
    "                 3> {Affiliation3}",
    "                 4> {Affiliation4}",
    "{SeparatorLine}",
    " Reason for Applying: {ArtMedium}",
    " Been an Artist for: {TimeAsArtist}",
    " Amount of Time to make ANSi/VGA: {TimePerPiece}",
    " Longest lines in an ANSi made: {LongestPieceLines}",
    "{SeparatorLine}",
};

}  // namespace

const ApplicationForm kArtistForm{
    .name = "artist",
    .title = "ANSi/VGA",
    .title_indent = 25,
    .suffix = "ANSI",
    .menu = {"                │ [ ]  Apply as an ANSi/VGA ARTiST         │                    ",
             "................a.2.2..ff777.78.88.88888888.888888.........a...................."},
    .picture = {kArtistPicture, kArtistColours},
    .answers = kAnswers,
    .row_after_last_answer = 15,
    .body = kBody,
    .note = {true,
             {"      NOTE:  ZIP up your THREE best art works, name the ZIP file",
              "             with you handle and upload it to Hollow Of Ember",
              "             {BoardPhoneNumber} thru the matrix logon...  "}},
};

}  // namespace zoq
