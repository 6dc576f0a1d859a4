#include "applications/kind.h"
#include "console/colour.h"

namespace zoq {

namespace {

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

// The kind's own slots in reading order, after the six personal ones; the file's order is
// the body's.
constexpr AnswerSlot kSlots[] = {
    {15, 7},  {29, 8},  {57, 8},  {29, 9}, {57, 9},  // the board's name, four nodes
    {25, 10}, {60, 10},                              // megs online, users
    {37, 11}, {37, 12}, {37, 13},                    // three nets
    {33, 14}, {33, 15}, {33, 16},                    // three board affiliations
    {30, 18}, {33, 19},                              // the two reasons
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " Board Name » {7}",
    " Board Lines:   1] {8}",
    "                2] {9}",
    "                3] {10}",
    "                4] {11}",
    " Megs Online » {12}",
    "{-}",
    " # of users on board: {13}",
    " Nets currently have:  1] {14}",
    "                       2] {15}",
    "                       3] {16}",
    " Board Affiliations:   1] {17}",
    "                       2] {18}",
    "                       3] {19}",
    " Reason for applying: {20}",
    " Reason to accept: {21}",
    "{-}",
};

}  // namespace

// This form sets its own colour before its first piece; the others draw it in the menu's.
const ApplicationForm kDistroSiteForm{
    .kind = ApplicationKind::DistroSite,
    .title = "Distro Site",
    .title_indent = 24,
    .suffix = "DIST",
    .picture = {kDistroSitePicture, kDistroSiteColours},
    .first_colour = colour::kLightGreen,
    .slots = kSlots,
    .row_after_last_answer = 21,
    .body = kBody,
    .note = {false,
             {"      NOTE: ZIP up the distro site application by naming the ZIP",
              "            with your handle and upload it to Hollow Of Ember",
              "            {phone} thru the matrix logon... "}},
};

}  // namespace zoq
