// Writes the bundled sample profile (Outlook Express identities with their stores, a
// Windows Live Mail store, a Thunderbird profile and a registry file) into the folder given
// as the only argument.
#include <cstdio>
#include <exception>

#include "support/mailers_sample.h"
#include "support/oe_sample_profile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_profile FOLDER\n");
        return 2;
    }
    try {
        const auto messages = pv::test::WriteSampleProfile(argv[1]);
        const auto others = pv::test::WriteMailersSample(argv[1]);
        std::printf("sample profile in %s: %zu Outlook Express messages (and %zu deleted), %zu Windows Live Mail, "
                    "%zu Thunderbird\n",
                    argv[1], messages.size(), others.recoveredTexts.size(), others.liveMailSubjects.size(),
                    others.thunderbirdSubjects.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample_profile: %s\n", e.what());
        return 1;
    }
    return 0;
}
