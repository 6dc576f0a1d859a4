#include "applications/kind.h"

namespace zoq {

namespace {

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

// The kind's own slots in reading order, after the six personal ones; the file's order is
// the body's.
constexpr AnswerSlot kSlots[] = {
    {24, 7}, {51, 7},  {24, 8},  {51, 8},   // four affiliations
    {41, 9}, {38, 10}, {49, 11}, {51, 12},  // the artist's questions
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " AFFiLiATiONS »  1> {7}",
    "                 2> {8}",
    "                 3> {9}",
    "                 4> {10}",
    "{-}",
    " Reason for Applying: {11}",
    " Been an Artist for: {12}",
    " Amount of Time to make ANSi/VGA: {13}",
    " Longest lines in an ANSi made: {14}",
    "{-}",
};

}  // namespace

const ApplicationForm kArtistForm{
    .kind = ApplicationKind::Artist,
    .title = "ANSi/VGA",
    .title_indent = 25,
    .suffix = "ANSI",
    .picture = {kArtistPicture, kArtistColours},
    .first_colour = std::nullopt,
    .slots = kSlots,
    .row_after_last_answer = 15,
    .body = kBody,
    .note = {true,
             {"      NOTE:  ZIP up your THREE best art works, name the ZIP file",
              "             with you handle and upload it to Hollow Of Ember",
              "             {phone} thru the matrix logon...  "}},
};

}  // namespace zoq
