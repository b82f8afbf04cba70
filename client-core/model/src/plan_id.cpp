#include "model/plan_id.h"

// The plan's table is all in its header; this unit makes sure it stands alone.
static_assert(zun::json::Enumeration<zun::model::PlanId>);
