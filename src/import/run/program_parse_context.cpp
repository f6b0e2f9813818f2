#include "import/run/program_parse_context.h"

#include <cstddef>

#include "app/app_state.h"
#include "platform/oledate.h"
#include "platform/windows/codepage.h"
#include "platform/windows/locale.h"

namespace pv {

ParseContext ProgramParseContext() {
    ParseContext context;
    const win::LocaleFormats& locale = win::Locale();
    const auto& names = AppState().MonthNames;
    for (std::size_t i = 0; i < context.monthWords.size(); ++i)
        context.monthWords[i] = {names[i], locale.monthAbbrevs[i], locale.monthGenitive[i]};
    context.codePage = win::ProgramCodePage();
    context.now = NowLocal();
    return context;
}

}  // namespace pv
