// The words of the save, the same on every system.

#include "Says.h"

#include <string>
#include <utility>

#include "IoError.h"

namespace tkx::platform {
namespace says {
namespace {

IoError Failed(const std::string& file, std::string step, const Reason& why) {
    return IoError(file, std::move(step), why.text, why.code);
}

std::string Warning(const std::string& file, std::string step, const Reason& why) {
    return Failed(file, std::move(step), why).what();
}

constexpr const char* NotSaved = "not saved";

}  // namespace

std::string Quoted(const std::string& name) {
    return '"' + name + '"';
}

IoError CannotOpen(const std::string& file, const Reason& why) {
    return Failed(file, "cannot open for writing", why);
}

IoError NotARegularFile(const std::string& file) {
    return IoError(file, "cannot open for writing", "not a regular file");
}

IoError Removed(const std::string& file) {
    return IoError(file, NotSaved, "the file was removed while saving");
}

IoError Replaced(const std::string& file) {
    return IoError::ByAnotherProgram(file, NotSaved,
                                     "another program replaced the file while saving");
}

IoError ReplacedAndKept(const std::string& file) {
    return IoError::ByAnotherProgram(
        file, NotSaved, "another program replaced the file while saving; its file was kept");
}

IoError ChangedAndKept(const std::string& file) {
    return IoError::ByAnotherProgram(
        file, NotSaved, "another program changed the file while saving; its change was kept");
}

IoError LinkChanged(const std::string& file) {
    return IoError::ByAnotherProgram(
        file, NotSaved,
        "the name now leads to another file (a link changed, or the file was "
        "replaced) while saving");
}

IoError CannotLook(const std::string& file, const Reason& why) {
    return Failed(file, "not saved, since the file cannot be looked at", why);
}

IoError CannotCreate(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot create a new file in " + folder, why);
}

IoError CannotWriteNew(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot write the new file in " + folder, why);
}

IoError CannotCarryOver(const std::string& file, const std::string& what, const std::string& folder,
                        const Reason& why) {
    return Failed(file, "cannot " + what + " the new file in " + folder, why);
}

IoError CannotFlushNew(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot flush the new file in " + folder + " to disk", why);
}

IoError CannotName(const std::string& file, const std::string& folder, const Reason& why) {
    return Failed(file, "cannot name the new file in " + folder, why);
}

IoError CannotReplace(const std::string& file, const Reason& why) {
    return Failed(file, "cannot replace the file", why);
}

IoError LeftBehind(const std::string& file, const std::string& what, const std::string& left,
                   const Reason& why) {
    return Failed(file, what + "and cannot remove the new file " + left, why);
}

std::string PutBackUnseen() {
    return "not saved (the replaced file cannot be looked at), ";
}

std::string PutBackReplaced() {
    return "not saved (another program replaced the file while saving), ";
}

std::string PutBackChanged() {
    return "not saved (another program changed the file while saving), ";
}

IoError CannotPutBack(const std::string& file, const std::string& now, const Reason& why) {
    return Failed(file,
                  "saved over another program's file, which came in while saving and cannot be "
                  "put back; it is now " +
                      now,
                  why);
}

IoError MovedAsideNotBack(const std::string& file, const std::string& now, const Reason& why) {
    return Failed(file,
                  "not saved, and the file, moved aside by the replacement, cannot be moved "
                  "back; it is now " +
                      now,
                  why);
}

std::string CannotRemoveOld(const std::string& file, const std::string& left, const Reason& why) {
    return Warning(file, "saved, but cannot remove the old file, left as " + left, why);
}

std::string CannotCloseNew(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot close the new file", why);
}

std::string CannotFlushFolder(const std::string& file, const std::string& folder,
                              const Reason& why) {
    return Warning(file, "saved, but cannot flush its folder " + folder + " to disk", why);
}

IoError CannotWriteAtAll(const std::string& file, const Reason& why) {
    return Failed(file, "cannot write in place", why);
}

IoError CannotWriteInPlace(const std::string& file, const Reason& why) {
    return Failed(file, "cannot write in place (the file may hold part of the new contents)", why);
}

IoError CannotCut(const std::string& file, const Reason& why) {
    return Failed(file,
                  "written in place, but cannot cut off the old end (the file holds the new "
                  "contents followed by part of the old)",
                  why);
}

IoError CannotFlushInPlace(const std::string& file, const Reason& why) {
    return Failed(file,
                  "written in place, but cannot flush to disk (the file may hold the new "
                  "contents, or lose them in a power cut)",
                  why);
}

std::string WrittenButMoved(const std::string& file) {
    return IoError(file, "saved in the file as it was opened",
                   "another program removed or replaced it meanwhile, so the name no longer "
                   "leads to it")
        .what();
}

std::string CannotKeepSetId(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot give the file back its set-id bits", why);
}

std::string CannotCloseInPlace(const std::string& file, const Reason& why) {
    return Warning(file, "saved, but cannot close the file", why);
}

}  // namespace says
}  // namespace tkx::platform
