#include "reactive/registry.h"

#include <cstdlib>
#include <cxxabi.h>
#include <vector>

namespace lv::reactive {

namespace {

std::string readableTypeName(const std::type_info &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

} // namespace

RegistryLookupError::RegistryLookupError(const std::type_info &type, const QString &tag)
    : std::runtime_error("Registry: no " + readableTypeName(type) +
                         (tag.isEmpty()
                              ? std::string(" registered without a tag")
                              : " registered under the tag \"" + tag.toStdString() + "\""))
    , m_tag(tag)
{}

Registry::Registry() = default;

Registry::~Registry()
{
    // Release values outside the map, so that a destructor reaching the registry finds it intact.
    while (!m_entries.empty()) {
        auto node = m_entries.extract(m_entries.begin());
        node.mapped().value.reset();
    }
}

void Registry::insert(const std::type_info &type, const QString &tag, std::shared_ptr<void> value,
                      bool permanent)
{
    Entry entry{std::move(value), permanent};
    auto [it, inserted] = m_entries.try_emplace(Key(type, tag));
    std::swap(it->second, entry);
    // entry now holds the replaced value (if any) and dies here, after the map is updated.
}

std::shared_ptr<void> Registry::lookup(const std::type_info &type, const QString &tag) const
{
    auto it = m_entries.find(Key(type, tag));
    return it == m_entries.end() ? nullptr : it->second.value;
}

bool Registry::erase(const std::type_info &type, const QString &tag, bool evenPermanent)
{
    auto it = m_entries.find(Key(type, tag));
    if (it == m_entries.end() || (it->second.permanent && !evenPermanent))
        return false;
    auto node = m_entries.extract(it);
    node.mapped().value.reset();
    return true;
}

void Registry::resetNonPermanent()
{
    std::vector<std::shared_ptr<void>> released;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.permanent) {
            ++it;
            continue;
        }
        released.push_back(std::move(it->second.value));
        it = m_entries.erase(it);
    }
    // The values die here, once the map no longer mentions them.
}

} // namespace lv::reactive
