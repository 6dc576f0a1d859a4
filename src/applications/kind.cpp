#include "applications/kind.h"

namespace zoq {

const ApplicationForm& FormOf(ApplicationKind kind) {
  switch (kind) {
    case ApplicationKind::Artist: return kArtistForm;
    case ApplicationKind::Member: return kMemberForm;
    case ApplicationKind::Courier: return kCourierForm;
    case ApplicationKind::DistroSite: return kDistroSiteForm;
  }
  return kMemberForm;
}

std::size_t AnswerCount(const ApplicationForm& form) {
  return kPersonalAnswers + form.slots.size();
}

std::string ApplicationFileName(const ApplicationForm& form) {
  return "ZOQ-" + std::string(form.suffix) + ".APP";
}

}  // namespace zoq
