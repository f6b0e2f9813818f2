#include "app/connections.h"

namespace pv {

// Never destroyed: the connections are released with the process, after every other
// static object that might still use them.
jet::Connection& RepositoryConnection() {
    static auto* c = new jet::Connection;
    return *c;
}

jet::Connection& ParameterConnection() {
    static auto* c = new jet::Connection;
    return *c;
}

KeptRecordsets& Kept() {
    static auto* k = new KeptRecordsets;
    return *k;
}

}  // namespace pv
