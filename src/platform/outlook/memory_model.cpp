/*
 * Presents plain in-memory structures through the Application, NameSpace, Folder and Item
 * interfaces, with one-based indexes and raised errors for whatever is absent. Control runs from
 * MakeApplication to GetNamespace, then to folder views, and from those or from GetItemFromID to
 * item views. A folder view shares the MemoryFolder it wraps, so later changes show through it,
 * while an item view keeps its own copy. The session and the stores are held by reference or raw
 * pointer, so the MemoryOutlook has to outlive the views that use them.
 */
#include "platform/outlook/memory_model.h"

#include <cstdio>
#include <fstream>
#include <set>

#include "platform/err.h"

namespace pv::ol {

namespace {

class MemItemView : public Item {
public:
    explicit MemItemView(const MemoryItem& item) : m_(item) {}
    std::string TypeName() override { return TypeNameOfClass(m_.messageClass); }
    std::string MessageClass() override { return m_.messageClass; }
    std::string Subject() override { return m_.subject; }
    std::string Body() override { return m_.body; }
    std::string HTMLBody() override { return m_.htmlBody; }
    std::string EntryID() override { return m_.entryId; }
    int Importance() override { return m_.importance; }
    OptDate ReceivedTime() override { return m_.received; }
    OptDate SentOn() override { return m_.sent; }
    OptDate CreationTime() override { return m_.created; }
    std::vector<Recipient> Recipients() override { return m_.recipients; }
    Recipient Sender() override { return m_.sender; }
    int AttachmentCount() override { return static_cast<int>(m_.attachments.size()); }
    std::string AttachmentFileName(int index) override {
        // Indexes count from 1: with two attachments 1 and 2 are valid, while 0 and 3 raise.
        if (index < 1 || index > AttachmentCount()) Raise(kErrorNotFound, "Array index out of bounds.");
        const auto& name = m_.attachments[static_cast<std::size_t>(index - 1)];
        // An unreadable name still counts in AttachmentCount, so a loop over the attachments meets
        // this error on one index and can go on to the next.
        if (!name) Raise(kErrorNotFound, "The property \"FileName\" could not be found.");
        return *name;
    }
    void SaveAs(const std::string& path) override {
        // Raised before the stream opens, so a file already at path is not truncated.
        if (m_.saveFails) Raise(kErrorCallFailed, "The operation failed.");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(m_.file.data(), static_cast<std::streamsize>(m_.file.size()));
        if (!out) Raise(kErrorCallFailed, "Cannot save the file " + path);
    }

private:
    MemoryItem m_;  // a copy: the item as it was when Items.Item was called
};

class MemFolderView : public Folder {
public:
    MemFolderView(std::shared_ptr<MemoryFolder> f, const MemoryStore* store)
        : f_(std::move(f)), store_(store) {}
    std::string Name() override { return f_->name; }
    std::string Key() override {
        // The address of the shared folder, not of the view: Folders makes new views on each call,
        // and two views of one folder must give the same key.
        char key[32];
        std::snprintf(key, sizeof key, "%p", static_cast<const void*>(f_.get()));
        return key;
    }
    std::vector<std::shared_ptr<Folder>> Folders() override {
        std::vector<std::shared_ptr<Folder>> out;
        // Wraps direct children only, so a folder loop does not recurse here; the store pointer is
        // handed down so that DefaultKind works at any depth.
        for (const auto& c : f_->folders) out.push_back(std::make_shared<MemFolderView>(c, store_));
        return out;
    }
    int DefaultKind() override {
        // Matches by identity, not by name. The map runs in ascending order, so a folder
        // registered under kinds 3 and 5 reports 3.
        if (store_)
            for (const auto& [kind, folder] : store_->defaults)
                if (folder == f_) return kind;
        return -1;
    }
    int ItemCount() override { return static_cast<int>(f_->items.size()); }
    std::unique_ptr<Item> ItemAt(int index) override {
        if (index < 1 || index > ItemCount()) Raise(kErrorNotFound, "Array index out of bounds.");
        return std::make_unique<MemItemView>(f_->items[static_cast<std::size_t>(index - 1)]);
    }

private:
    std::shared_ptr<MemoryFolder> f_;
    const MemoryStore* store_;
};

class MemNameSpace : public NameSpace {
public:
    explicit MemNameSpace(MemoryOutlook& o) : o_(o) {}
    std::vector<std::shared_ptr<Folder>> Folders() override {
        std::vector<std::shared_ptr<Folder>> out;
        for (const auto& s : o_.stores) out.push_back(std::make_shared<MemFolderView>(s.top, &s));
        return out;
    }
    std::shared_ptr<Folder> GetDefaultFolder(int kind) override {
        if (!o_.stores.empty()) {
            // A kind mapped to a null folder counts as missing, the same as one with no entry.
            auto it = o_.stores.front().defaults.find(kind);
            if (it != o_.stores.front().defaults.end() && it->second)
                return std::make_shared<MemFolderView>(it->second, &o_.stores.front());
        }
        Raise(kErrorNotFound, "The operation failed. An object could not be found.");
    }

    std::unique_ptr<Item> GetItemFromID(const std::string& entryId) override {
        // Folders may contain each other; without this set the walk over a loop would not end.
        std::set<const MemoryFolder*> seen;
        std::vector<const MemoryFolder*> todo;
        for (const auto& s : o_.stores) todo.push_back(s.top.get());
        while (!todo.empty()) {
            // Takes the newest entry first, so the last store is searched before the first; this
            // decides which item is found when two share an ID.
            const MemoryFolder* f = todo.back();
            todo.pop_back();
            if (!seen.insert(f).second) continue;
            // Items may have no ID, so an empty entryId must not match them; it ends in the error
            // below.
            for (const auto& i : f->items)
                if (!entryId.empty() && i.entryId == entryId) return std::make_unique<MemItemView>(i);
            for (const auto& c : f->folders) todo.push_back(c.get());
        }
        Raise(kErrorNotFound, "The operation failed. An object could not be found.");
    }

private:
    MemoryOutlook& o_;
};

class MemApplication : public Application {
public:
    explicit MemApplication(MemoryOutlook& o) : o_(o) {}
    std::unique_ptr<NameSpace> GetNamespace(const std::string& type) override {
        if (o_.noNamespace || type != "MAPI") Raise(kErrorCallFailed, "Cannot create the session.");
        return std::make_unique<MemNameSpace>(o_);
    }

private:
    MemoryOutlook& o_;
};

}  // namespace

// Does not look for an existing child: adding the same name twice gives two folders.
std::shared_ptr<MemoryFolder> MemoryFolder::Add(const std::string& childName) {
    auto child = std::make_shared<MemoryFolder>();
    child->name = childName;
    folders.push_back(child);
    return child;
}

MemoryStore& MemoryOutlook::AddStore(const std::string& name) {
    MemoryStore s;
    s.top = std::make_shared<MemoryFolder>();
    s.top->name = name;
    stores.push_back(s);
    // The reference is to the element in the deque, not to the local s, so what the caller fills
    // in reaches the store.
    return stores.back();
}

std::unique_ptr<Application> MemoryOutlook::MakeApplication() {
    ++applicationsMade;
    return std::make_unique<MemApplication>(*this);
}

}  // namespace pv::ol
