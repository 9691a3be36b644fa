#include "support/test_registry.h"

#include "models/brand/brand_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lvtest {

namespace {

std::map<std::string, TestEntry> &registry()
{
    static std::map<std::string, TestEntry> units;
    return units;
}

std::string unitName(const char *file)
{
    std::string name(file);
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

void listUnits(std::FILE *out)
{
    for (const auto &[name, entry] : registry())
        std::fprintf(out, "%s\n", name.c_str());
}

} // namespace

bool registerTest(const char *file, TestEntry entry)
{
    const auto [it, added] = registry().emplace(unitName(file), entry);
    if (!added) {
        std::fprintf(stderr, "two test units are named %s\n", it->first.c_str());
        std::abort();
    }
    return true;
}

int runRegisteredTest(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <unit> [Qt Test arguments...]; the units:\n", argv[0]);
        listUnits(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--list") == 0) {
        listUnits(stdout);
        return 0;
    }
    const auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::fprintf(stderr, "%s: no test unit named %s; the units:\n", argv[0], argv[1]);
        listUnits(stderr);
        return 2;
    }
    // No test reaches the brand's real web host: its requests (the update check the main window
    // runs after start) go to a loopback port where nothing listens, unless a test serves one.
    lv::BrandSettings brand = lv::brandSettings();
    brand.webHost = QStringLiteral("localhost");
    brand.webPort = 1;
    lv::setBrandSettings(brand);
    // The unit's own arguments follow the program's name, as if it were a program of its own.
    std::vector<char *> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    return it->second(int(args.size()) - 1, args.data());
}

} // namespace lvtest
