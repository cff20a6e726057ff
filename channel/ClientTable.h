#pragma once
// ClientTable: unique names, each with the host and port of a network address, in insertion
// order. Entries are appended, updated, or removed by their owner to keep the table small. Names
// compare byte by byte, exact and case-sensitive; the empty name is a valid key. A name is found
// through a hash of it, so a lookup takes time in the name's length, not in the table's size.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/Types.h"

namespace tessarin {

class ClientTable {
  public:
    // Empties the table.
    void Destroy();
    // A deep copy: later changes to either table leave the other as it is.
    ClientTable Copy() const;

    // Appends (name, host, port); false, with no change, when the name is in the table.
    bool Add(const Text& name, const Text& host, std::int32_t port);
    // Add with the parts of an address "host:port[:...]"; false when it has no ":".
    bool AddAddress(const Text& name, const Text& address);
    // Replaces the given parts of the named entry; false when the name is not in the table.
    bool Update(const Text& name, const std::optional<Text>& host,
                const std::optional<std::int32_t>& port);
    // Replaces host and port of the named entry with the parts of the address; false when the
    // name is not in the table or the address has no ":" (the entry then stays as it was).
    bool UpdateAddress(const Text& name, const Text& address);

    // The named entry's host; empty when the name is not in the table.
    Text GetHost(const Text& name) const;
    // The named entry's port; -1 when the name is not in the table.
    std::int32_t GetPort(const Text& name) const;
    // The named entry's "host:port"; empty when the name is not in the table.
    Text GetAddress(const Text& name) const;
    // Every name in entry order joined by ","; names holding "," are not escaped.
    Text NamesText() const;
    // Every name in entry order.
    const std::vector<Text>& Names() const { return Names_; }

    // Removes the named entry; later entries keep their order. False when the name is not in
    // the table.
    bool Remove(const Text& name);

    // Entries in the table.
    int Count() const { return static_cast<int>(Names_.size()); }

  private:
    // Position of the name, or -1.
    int Find(const Text& name) const;

    // Parallel arrays: entry i is (Names_[i], Hosts_[i], Ports_[i]).
    std::vector<Text> Names_;
    std::vector<Text> Hosts_;
    std::vector<std::int32_t> Ports_;
    std::unordered_map<Text, std::size_t> positions_;  // name to its entry
};

}  // namespace tessarin
