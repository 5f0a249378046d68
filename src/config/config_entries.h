/*
 * Lookups scan the vector from the start, so contains, value and insert each take time
 * proportional to the entry count. insert refuses a key that is already there, so keys stay unique
 * and the first value of a key is the one kept.
 */
#pragma once
// A string-to-string map that keeps its keys in insertion order.

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class ConfigEntries {
public:
    using Entry = std::pair<QString, QString>;

    bool contains(const QString &key) const { return find(key) != nullptr; }
    std::optional<QString> value(const QString &key) const
    {
        const Entry *entry = find(key);
        return entry ? std::optional<QString>(entry->second) : std::nullopt;
    }
    // Adds the entry unless the key is there already; returns whether it was added.
    bool insert(const QString &key, const QString &value)
    {
        if (contains(key))
            return false;
        m_entries.emplace_back(key, value);
        return true;
    }
    void clear() { m_entries.clear(); }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    // Defaulted equality compares the vectors element by element, so the same entries in a
    // different order are unequal.
    friend bool operator==(const ConfigEntries &, const ConfigEntries &) = default;

private:
    // The returned pointer points into the vector and stays valid only until the next insert or
    // clear.
    const Entry *find(const QString &key) const
    {
        for (const Entry &entry : m_entries)
            if (entry.first == key)
                return &entry;
        return nullptr;
    }

    std::vector<Entry> m_entries;
};
