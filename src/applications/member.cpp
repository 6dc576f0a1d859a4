#include "applications/kind.h"

namespace zoq {

namespace {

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

// The kind's own slots in reading order, after the six personal ones; the file's order is
// the body's.
constexpr AnswerSlot kSlots[] = {
    {33, 7},  {65, 7},  {33, 8},  {65, 8},  {33, 9},  {65, 9},   // three boards, their area codes
    {30, 10}, {19, 11}, {37, 12}, {34, 13}, {30, 14},            // the calling questions
    {23, 16}, {50, 16}, {23, 17}, {50, 17}, {23, 18}, {50, 18},  // three users, their area codes
};

// File lines 12 onward, after the personal group, up to the body's closing separator line.
constexpr std::string_view kBody[] = {
    " Boards Call »  1] {7}  [{8}]",
    "                2] {9}  [{10}]",
    "                3] {11}  [{12}]",
    "{-}",
    " Call out LD: {13}",
    " Phreak? {14}",
    " Amount of megs receive in a week: {15}",
    " Will call WHQ daily? {16}",
    "   If not, how often: {17}",
    " Users he/she knows:  1] {18}  [{19}]",
    "                      2] {20}  [{21}]",
    "                      3] {22}  [{23}]",
    "{-}",
};

}  // namespace

const ApplicationForm kMemberForm{
    .kind = ApplicationKind::Member,
    .title = "Member",
    .title_indent = 27,
    .suffix = "MEM",
    .picture = {kMemberPicture, kMemberColours},
    .first_colour = std::nullopt,
    .slots = kSlots,
    .row_after_last_answer = 20,
    .body = kBody,
    .note = {true,
             {"      NOTE: ZIP up the member application by naming the ZIP with",
              "            your handle and upload it to Hollow Of Ember",
              "            {phone} thru the matrix logon... "}},
};

}  // namespace zoq
