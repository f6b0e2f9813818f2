// Build-time tool: makes the data files that come with the program in its folder — the
// settings file "emlParameter.pvd", the template "emlTemplate.pvd" and the empty
// repository "emlRepository.pvd" — from the schema, encrypted with the default password.
//
//   pv_make_data_files OUTPUT_FOLDER

#include <cstdio>
#include <filesystem>
#include <string>

#include "repository/repository.h"
#include "repository/schema.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    try {
        fs::create_directories(out);
        const std::string password = pv::DefaultDatabasePassword();
        struct File {
            const char* name;
            const std::vector<std::string>* schema;
        };
        const File files[] = {{"emlParameter.pvd", &pv::SettingsSchema()},
                              {"emlTemplate.pvd", &pv::RepositorySchema()},
                              {"emlRepository.pvd", &pv::RepositorySchema()}};
        for (const File& f : files) {
            // Made beside the target and renamed over it, so a failed run leaves no half file.
            const fs::path target = out / f.name;
            const fs::path partial = out / (std::string(f.name) + ".new");
            std::error_code ec;
            fs::remove(partial, ec);
            pv::CreateDataFile(partial.string(), password, *f.schema);
            fs::rename(partial, target);
            for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(target.string() + side, ec);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
