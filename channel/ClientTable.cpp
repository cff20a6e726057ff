/*
 * Keeps named network addresses in three parallel vectors, with a hash map from each name to its
 * position in them. Lookups and changes by name go through Find, which turns the name into that
 * position or -1. Adding appends to all three vectors and the map, while removing closes the gap
 * and renumbers the entries behind it. The vectors must stay equally long and the map must agree
 * with them, or a name would yield another entry's address.
 */
#include "channel/ClientTable.h"

#include "platform/TextConvert.h"

namespace tessarin {
namespace {

struct AddressParts {
    Text host;
    std::int32_t port = 0;
};

// The text before the first ":" and the number between the first and the second; none when the
// address holds no ":".
std::optional<AddressParts> SplitAddress(const Text& address) {
    const std::vector<Text> parts = SplitText(address, ":");
    if (parts.size() < 2)
        return std::nullopt;
    return AddressParts{parts[0], ToInteger(parts[1])};
}

}  // namespace

void ClientTable::Destroy() {
    Names_.clear();
    Hosts_.clear();
    Ports_.clear();
    positions_.clear();
}

ClientTable ClientTable::Copy() const {
    // The map holds positions, not pointers, so the copied map is valid for the copied vectors.
    return *this;
}

int ClientTable::Find(const Text& name) const {
    const auto found = positions_.find(name);
    return found == positions_.end() ? -1 : static_cast<int>(found->second);
}

bool ClientTable::Add(const Text& name, const Text& host, std::int32_t port) {
    if (Find(name) >= 0)
        return false;
    // The size before the append is the position the new entry will get.
    positions_.emplace(name, Names_.size());
    Names_.push_back(name);
    Hosts_.push_back(host);
    Ports_.push_back(port);
    return true;
}

bool ClientTable::Remove(const Text& name) {
    const int at = Find(name);
    if (at < 0)
        return false;
    // Must come before the vectors change: name may refer to the element of Names_ that is about
    // to be erased.
    positions_.erase(name);
    Names_.erase(Names_.begin() + at);
    Hosts_.erase(Hosts_.begin() + at);
    Ports_.erase(Ports_.begin() + at);
    // Entries behind the gap moved down by one: removing b from a, b, c leaves c at position 1
    // instead of 2. This makes a removal take time in the number of later entries.
    for (std::size_t i = static_cast<std::size_t>(at); i < Names_.size(); ++i)
        positions_.find(Names_[i])->second = i;
    return true;
}

bool ClientTable::AddAddress(const Text& name, const Text& address) {
    const std::optional<AddressParts> parts = SplitAddress(address);
    if (!parts)
        return false;
    return Add(name, parts->host, parts->port);
}

bool ClientTable::Update(const Text& name, const std::optional<Text>& host,
                         const std::optional<std::int32_t>& port) {
    const int at = Find(name);
    if (at < 0)
        return false;
    if (host)
        Hosts_[at] = *host;
    if (port)
        Ports_[at] = *port;
    return true;
}

bool ClientTable::UpdateAddress(const Text& name, const Text& address) {
    const int at = Find(name);
    if (at < 0)
        return false;
    // Parsed before anything is written, so a bad address cannot leave a new host with an old
    // port.
    const std::optional<AddressParts> parts = SplitAddress(address);
    if (!parts)
        return false;
    Hosts_[at] = parts->host;
    Ports_[at] = parts->port;
    return true;
}

Text ClientTable::GetHost(const Text& name) const {
    const int at = Find(name);
    return at < 0 ? Text() : Hosts_[at];
}

std::int32_t ClientTable::GetPort(const Text& name) const {
    const int at = Find(name);
    return at < 0 ? -1 : Ports_[at];
}

Text ClientTable::GetAddress(const Text& name) const {
    const int at = Find(name);
    if (at < 0)
        return {};
    return Hosts_[at] + ":" + ConvertToText(Ports_[at]);
}

Text ClientTable::NamesText() const {
    Text names;
    for (const Text& name : Names_) {
        names += name;
        names += ",";
    }
    // Drops the comma after the last name: "a,b," becomes "a,b". A table holding just the empty
    // name gives the same empty text as an empty table.
    if (!names.empty())
        names.pop_back();
    return names;
}

}  // namespace tessarin
