#pragma once
// The plan a guild is on. No fallback plan: an unknown name fails the read.

#include "base/json/enumeration.h"

namespace zun::model {

enum class PlanId { Free, Standard, Pro, Community, Internal };

constexpr auto json_enum(PlanId) {
  return zun::json::enumeration<PlanId>("PlanId", {
                                                      {PlanId::Free, "free"},
                                                      {PlanId::Standard, "standard"},
                                                      {PlanId::Pro, "pro"},
                                                      {PlanId::Community, "community"},
                                                      {PlanId::Internal, "internal"},
                                                  });
}

}  // namespace zun::model
