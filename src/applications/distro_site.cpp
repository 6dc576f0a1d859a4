/*
 * Sets out the distro site application: the board's name, phone lines, size, users, nets and
 * affiliations, then two reasons in free text. An answer goes from a slot on the picture, through
 * its name in kAnswers, to the {name} in kBody that prints it. The fifteen names stand in the same
 * order in both tables; the body adds labels, numbering and separator lines. A new question needs
 * a slot on the picture, its colours, an entry in kAnswers at its place in reading order and a
 * line in kBody.
 */
#include "applications/kind.h"

namespace zoq {

namespace {

// Rows 8 to 10 have two slots each, and reading order goes across before it goes down: BoardLine1
// is {29, 8}, BoardLine2 {57, 8} and BoardLine3 {29, 9}. The second column follows from the first:
// 29, plus 16 dots, 1 for ']' and 11 for " NoDE #2: [", is 57. Changing the width of a left-hand
// slot therefore moves the slot to its right as well. The last four rows hold pieces of the frame
// and no slots.
constexpr std::string_view kDistroSitePicture[] = {
    "┌────────────────────────┼────Φ DiSTΓφ SiTε APP Φ────┼────────────────────────┐ ",
    "│ HÆ∩DLε » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CÜΓΓENT ÆGE » [∙∙]                   │ ",
    "│ REAL ƒiRST ∩AME » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   CiTY » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]        │ ",
    "│ VOiCE NUMBER » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]     STaTE » [∙∙]                        └┘ ",
    "└┘                                                                              ",
    "┌──────────         ────               ─                      ────        ─   ┐ ",
    "  BBs NAMÉ » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                             │ ",
    "  BBs NUMBERS »   NoDE #1: [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙] NoDE #2: [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]       ",
    "                  NoDE #3: [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙] NoDE #4: [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]       ",
    "  ToTAL MeGS ONLINE! » [∙∙∙∙]      # 0F USεΓS CURRE∩TLY » [∙∙∙]                 ",
    "  3 NETS CUΓΓENTLY ACτiVε ON BBS » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                        ",
    "                                   [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                        ",
    "                                   [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                        ",
    "  CÜRRENT BOAΓD ÆFFiLiATIONS » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                        ",
    "                               [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                        ",
    "                               [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]                        ",
    "├──     ─            ──────────          ────                 ─       ──────  ┤ ",
    "│ REASON FOR YOU APPLYING » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙] │ ",
    "  WHY SHOULD YOU BE ACCEPTED » [∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙]   ",
    "│                                                                               ",
    "                                                                              │ ",
    "·                                                                               ",
    "                                                                              · ",
};

// Twenty-three strings for the picture's twenty-three rows, each 80 characters long. The
// blank-looking rows near the end still need their strings, because the colour of a frame piece is
// found by its row and column: the 'a' in column 79 of row 21 belongs to the '│' there. In the
// node labels the colon has the 3 of the slots, while the letters, the '#' and the digit have b.
constexpr std::string_view kDistroSiteColours[] = {
    "aaaaaaaaaaaaaaaaaaaaaaaaa2aaaa2.aaaaaa.aaaa.aaa.2aaaa2aaaaaaaaaaaaaaaaaaaaaaaaa.",
    "a.222222.a.f8888888888888888888888888f...2222222.222.a.f88f...................a.",
    "a.2222.22222.2222.a.f8888888888888888f...2222.a.f88888888888888888888f........a.",
    "a.22222.222222.a.f88888888888888888f.....22222.a.f88f........................aa.",
    "aa..............................................................................",
    "aaaaaaaaaaa.........aaaa...............a......................aaaa........a...a.",
    "..999.9999.b.f3333333333333333333333333333333333f.............................a.",
    "..999.9999999.b...bbbb.bb3.f3333333333333333f.bbbb.bb3.f3333333333333333f.......",
    "..................bbbb.bb3.f3333333333333333f.bbbb.bb3.f3333333333333333f.......",
    "..99999.9999.9999999.b.f3333f......9.99.99999.999999999.b.f333f.................",
    "..9.9999.999999999.999999.99.999.b.f3333333333333333333f........................",
    "...................................f3333333333333333333f........................",
    "...................................f3333333333333333333f........................",
    "..9999999.99999.999999999999.b.f33333333333333333333333f........................",
    "...............................f33333333333333333333333f........................",
    "...............................f33333333333333333333333f........................",
    "aaa.....a............aaaaaaaaaa..........aaaa.................a.......aaaaaa..a.",
    "a.555555.555.555.55555555.d.f77777777777777777777777777777777777777777777777f.a.",
    "..555.555555.555.55.55555555.d.f77777777777777777777777777777777777777777777f...",
    "a...............................................................................",
    "..............................................................................a.",
    "a...............................................................................",
    "..............................................................................a.",
};

// The kind's own answers in reading order, after the six personal ones, each by its name and
// the slot it is read at; the body names them.
constexpr AnswerRow kAnswers[] = {
    {"BoardName", {15, 7}},
    {"BoardLine1", {29, 8}},
    {"BoardLine2", {57, 8}},
    {"BoardLine3", {29, 9}},
    {"BoardLine4", {57, 9}},
    {"MegsOnline", {25, 10}},
    {"UserCount", {60, 10}},
    {"Net1", {37, 11}},
    {"Net2", {37, 12}},
    {"Net3", {37, 13}},
    {"BoardAffiliation1", {33, 14}},
    {"BoardAffiliation2", {33, 15}},
    {"BoardAffiliation3", {33, 16}},
    {"ReasonForApplying", {30, 18}},
    {"ReasonToAccept", {33, 19}},
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " Board Name » {BoardName}",
    " Board Lines:   1] {BoardLine1}",
    "                2] {BoardLine2}",
    "                3] {BoardLine3}",
    "                4] {BoardLine4}",
    " Megs Online » {MegsOnline}",
    "{SeparatorLine}",
    " # of users on board: {UserCount}",
    " Nets currently have:  1] {Net1}",
    "                       2] {Net2}",
    "                       3] {Net3}",
    " Board Affiliations:   1] {BoardAffiliation1}",
    "                       2] {BoardAffiliation2}",
    "                       3] {BoardAffiliation3}",
    " Reason for applying: {ReasonForApplying}",
    " Reason to accept: {ReasonToAccept}",
    "{SeparatorLine}",
};

}  // namespace

const ApplicationForm kDistroSiteForm{
    .name = "distro_site",
    .title = "Distro Site",
    .title_indent = 24,
    .suffix = "DIST",
    .menu = {"                │ [ ]  Apply as a Distro Site              │                    ",
             "................2.2.2..ff777.78.8.888888.8888..............2...................."},
    .picture = {kDistroSitePicture, kDistroSiteColours},
    .answers = kAnswers,
    .row_after_last_answer = 21,
    .body = kBody,
    .note = {false,
             {"      NOTE: ZIP up the distro site application by naming the ZIP",
              "            with your handle and upload it to Hollow Of Ember",
              "            {BoardPhoneNumber} thru the matrix logon... "}},
};

}  // namespace zoq
