#include "recover/content_check.h"

namespace zarvelo::recover {

ContentCheckFactory LibmagicContentCheck() { return {}; }

}  // namespace zarvelo::recover
