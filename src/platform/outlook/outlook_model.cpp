#include "platform/outlook/outlook_model.h"

#include <cctype>
#include <utility>

namespace pv::ol {

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// True when cls is prefix itself or prefix followed by "." and more.
bool IsClass(const std::string& cls, const std::string& prefix) {
    if (cls.compare(0, prefix.size(), prefix) != 0) return false;
    return cls.size() == prefix.size() || cls[prefix.size()] == '.';
}

}  // namespace

std::unique_ptr<Application> CreateFileApplication();  // pff_model.cpp

std::string TypeNameOfClass(const std::string& messageClass) {
    // Message classes compare without regard to case, as MAPI compares them.
    const std::string cls = Upper(messageClass);
    static const std::pair<const char*, const char*> kKnown[] = {
        {"IPM.NOTE", "MailItem"},
        {"IPM.SCHEDULE.MEETING", "MeetingItem"},
        {"IPM.APPOINTMENT", "AppointmentItem"},
        {"IPM.CONTACT", "ContactItem"},
        {"IPM.DISTLIST", "DistListItem"},
        {"IPM.TASKREQUEST", "TaskRequestItem"},
        {"IPM.TASK", "TaskItem"},
        {"IPM.POST", "PostItem"},
        {"IPM.STICKYNOTE", "NoteItem"},
        {"IPM.ACTIVITY", "JournalItem"},
        {"IPM.DOCUMENT", "DocumentItem"},
        {"IPM.SHARING", "SharingItem"},
        {"IPM.OUTLOOK.RECALL", "MailItem"},
    };
    // A message without a class is a plain message to Outlook.
    if (cls.empty() || cls == "IPM") return "MailItem";
    if (IsClass(cls, "REPORT")) return "ReportItem";
    for (const auto& [prefix, name] : kKnown)
        if (IsClass(cls, prefix)) return name;
    // Others by the same rule: the part after "IPM." up to the next ".", then "Item".
    std::string part = messageClass;
    if (IsClass(cls, "IPM")) part = messageClass.substr(4);
    part = part.substr(0, part.find('.'));
    if (part.empty()) return "MailItem";
    part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    return part + "Item";
}

std::unique_ptr<Application> CreateApplication() {
    return CreateFileApplication();
}

}  // namespace pv::ol
