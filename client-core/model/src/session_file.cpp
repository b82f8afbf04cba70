#include "model/session_file.h"

#include "base/json/json.h"

// The session file's table is all in its header; this unit makes sure it stands alone.
static_assert(!zun::json::write_may_fail<zun::model::SessionFile>());
