/*
 * Each accessor asks the program session anew on every call, so no reference is stored here.
 */
#include "app/connections.h"

#include "app/session.h"

namespace pv {

jet::Connection& RepositoryConnection() {
    return ProgramSession().Repository();
}

jet::Connection& ParameterConnection() {
    return ProgramSession().Parameters();
}

KeptRecordsets& Kept() {
    return ProgramSession().Kept();
}

}  // namespace pv
