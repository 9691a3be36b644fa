#pragma once

#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace lv::reactive {

// Thrown by Registry::find when nothing of the asked type is registered under the tag.
class RegistryLookupError : public std::runtime_error
{
public:
    RegistryLookupError(const std::type_info &type, const QString &tag);

    const QString &tag() const { return m_tag; }

private:
    QString m_tag;
};

// The shared values and models of one window, keyed by (type, tag). Each window context owns
// one; nothing here is process-wide, so two windows never see each other's entries. An empty tag
// is the untagged instance of a type.
//
// Entries are held by shared_ptr: code that found a value keeps it alive even after it has been
// removed. A removed value is released only after the registry is consistent again, so a
// destructor may itself use the registry.
class Registry
{
public:
    Registry();
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Registers value under tag, replacing an earlier entry of the same type and tag. Answers the
    // value, so that `auto x = registry.put(tag, std::make_shared<X>())` reads naturally.
    template <typename T> std::shared_ptr<T> put(const QString &tag, std::shared_ptr<T> value)
    {
        insert(typeid(T), tag, value, false);
        return value;
    }

    // Like put(), but the entry survives remove() and resetNonPermanent(); only the registry's
    // end (or removePermanent()) releases it.
    template <typename T>
    std::shared_ptr<T> putPermanent(const QString &tag, std::shared_ptr<T> value)
    {
        insert(typeid(T), tag, value, true);
        return value;
    }

    // The value registered under tag; throws RegistryLookupError when there is none.
    template <typename T> std::shared_ptr<T> find(const QString &tag = {}) const
    {
        if (auto value = tryFind<T>(tag))
            return value;
        throw RegistryLookupError(typeid(T), tag);
    }

    // The value registered under tag, or nullptr.
    template <typename T> std::shared_ptr<T> tryFind(const QString &tag = {}) const
    {
        return std::static_pointer_cast<T>(lookup(typeid(T), tag));
    }

    template <typename T> bool isRegistered(const QString &tag = {}) const
    {
        return lookup(typeid(T), tag) != nullptr;
    }

    // Removes a non-permanent entry. Answers false when there was none or it is permanent.
    template <typename T> bool remove(const QString &tag = {})
    {
        return erase(typeid(T), tag, false);
    }

    // Removes an entry whether permanent or not.
    template <typename T> bool removePermanent(const QString &tag = {})
    {
        return erase(typeid(T), tag, true);
    }

    // Drops every non-permanent entry (a window's reset); permanent ones stay.
    void resetNonPermanent();

    int size() const { return int(m_entries.size()); }

private:
    using Key = std::pair<std::type_index, QString>;
    struct Entry
    {
        std::shared_ptr<void> value;
        bool permanent = false;
    };

    void insert(const std::type_info &type, const QString &tag, std::shared_ptr<void> value,
                bool permanent);
    std::shared_ptr<void> lookup(const std::type_info &type, const QString &tag) const;
    bool erase(const std::type_info &type, const QString &tag, bool evenPermanent);

    std::map<Key, Entry> m_entries;
};

} // namespace lv::reactive
