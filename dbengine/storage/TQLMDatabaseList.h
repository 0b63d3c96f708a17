#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TQLMDatabaseData;

// The process's registry of database objects: one per database file in use,
// plus "MEMORY" and "TEMP" once the engine has started. It owns them. Sessions
// search and change it with the list locked, so that two sessions of one file
// end up on the same object.
class TQLMDatabaseList {
public:
    TQLMDatabaseList() = default;
    TQLMDatabaseList(const TQLMDatabaseList&) = delete;
    TQLMDatabaseList& operator=(const TQLMDatabaseList&) = delete;
    // Frees what is left without its checks.
    ~TQLMDatabaseList();

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // Takes the object over; returns it.
    TQLMDatabaseData* Add(std::unique_ptr<TQLMDatabaseData> data);
    // Runs the object's checks (Destroy), then takes it out and frees it. A
    // failed check leaves it in the list.
    void Remove(TQLMDatabaseData* data);
    bool Contains(const TQLMDatabaseData* data) const;
    // The first object that matches; null when none.
    TQLMDatabaseData* Find(const std::function<bool(const TQLMDatabaseData&)>& match) const;
    // The object of that name, letter case aside.
    TQLMDatabaseData* FindByName(const std::string& name) const;
    int32_t Count() const;
    // Frees every object without its checks (the engine shuts down).
    void Clear();

private:
    mutable std::recursive_mutex lock_;
    std::vector<std::unique_ptr<TQLMDatabaseData>> items_;
};

// The process's one registry.
TQLMDatabaseList& OpenDatabaseList();
