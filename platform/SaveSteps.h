#pragma once
// The save's steps, as each system takes them: a small set of its calls. The plan and its rules
// (Save.cpp) exist once, so that a promise they keep holds on every system: the look at the
// last moment, the check of what the replacement displaced and its put-back, the choice of the
// way, and the words (Says.h). A system only makes each call, says why it failed, and what it
// cannot do.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IoError.h"
#include "Says.h"

namespace tkx::platform {

// How a step that the system may refuse came out. Refused leaves the old file as it was and
// nothing new beside it: the file itself can still be rewritten in place.
enum class Step { Done, Refused };

// How the replacement came out: refused (nothing changed, the new file taken back); the new
// file under the name, the file the name gave up kept under a hidden name (Linux's exchange,
// Windows's backup name) to be checked; or the new file under the name over the old one, where
// the system cannot keep it (no exchange on exFAT, nor through ntfs-3g).
enum class Replacement { Refused, DisplacedKept, DisplacedGone };

// Which way the file is saved.
enum class Way { NewFile, InPlace };

// The real file's folder, as the system finds it: one that takes a new file; none to be found
// or opened; one that keeps every name (append-only), so that the hidden name could never be
// taken back; or one that holds the file's name under another spelling too, where the
// replacement leaves the name empty between two renames (Windows), so that the second could
// find that other file once the name is free, and the old file could not be put back.
enum class RealFolder { Usable, NotFound, KeepsEveryName, OtherSpelling };

// A file's identity on its drive: the same under every name it has, and another file's never.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// What a look at a name found: the file there, nothing there (gone), or neither, with the
// system's reason.
struct Seen {
    std::optional<FileId> id;
    bool gone = false;
    Reason why;
};

// One save of one file, opened by its name. A step throws IoError (through the words of Says.h)
// when it fails in a way that leaves nothing to try; whatever a step made is removed when the
// object goes, unless the new file took the file's place or holds another program's file.
class SaveSteps {
  public:
    SaveSteps() = default;
    SaveSteps(const SaveSteps&) = delete;
    SaveSteps& operator=(const SaveSteps&) = delete;
    virtual ~SaveSteps() = default;

    // The file as messages name it: as given, not a link's target.
    [[nodiscard]] virtual const std::string& File() const = 0;

    // What decides the way: the file's names; whether another program holds it open (Linux
    // cannot tell); and its real folder (links followed), found for the new file.
    [[nodiscard]] virtual std::uint64_t Names() const = 0;
    [[nodiscard]] virtual bool HeldByAnother() const = 0;
    [[nodiscard]] virtual RealFolder FindRealFolder() = 0;

    // The new file's way: a new, empty file in the real file's folder that the system removes
    // when the program ends, however it ends, where it allows; its contents, and what the old
    // file carries (owner, rights, attributes) where the replacement does not give it; flushed
    // to disk; and kept from then on, with the hidden name it takes the file's place from.
    [[nodiscard]] virtual Step CreateNewFile() = 0;
    [[nodiscard]] virtual Step WriteNewFile(std::string_view bytes) = 0;
    virtual void FlushNewFile() = 0;
    [[nodiscard]] virtual Step KeepNewFile() = 0;

    // The file opened at the start, and what its name (links followed) and, on the new file's
    // way, the real file's entry in its folder (no link followed) lead to now; its contents,
    // read whole through what was opened.
    [[nodiscard]] virtual FileId Opened() const = 0;
    [[nodiscard]] virtual Seen NamedFile() = 0;
    [[nodiscard]] virtual Seen RealEntry() = 0;
    [[nodiscard]] virtual std::string ReadOpened() = 0;

    // The new file takes the name, keeping what the name gave up where the system can.
    [[nodiscard]] virtual Replacement Replace() = 0;

    // The file the replacement displaced, kept: what its hidden name leads to (no link
    // followed); its contents, read once it is seen to be the file that was opened; its hidden
    // name, quoted; put back under the name, the new file leaving it; or removed, which a file
    // gone already does not fail. The system's reason of a failure, or none.
    [[nodiscard]] virtual Seen DisplacedFile() = 0;
    [[nodiscard]] virtual std::string ReadDisplaced() = 0;
    [[nodiscard]] virtual std::string DisplacedName() const = 0;
    [[nodiscard]] virtual std::optional<Reason> PutBack() = 0;
    [[nodiscard]] virtual std::optional<Reason> RemoveDisplaced() = 0;

    // The new file removed where it is still there, after a failure (what, ending in ", ");
    // throws LeftBehind where it cannot be.
    virtual void TakeBack(const std::string& what) = 0;

    // The file itself rewritten: opened again for the writes; part written at offset at, the
    // file cut to size where it is longer, flushed, given back what the write took from it
    // (set-id bits).
    virtual void OpenForRewrite() = 0;
    virtual void Rewrite(std::string_view part, std::uint64_t at, std::uint64_t size) = 0;

    // Saved: what fails from here on is a warning.
    virtual void Finish() = 0;

    // A failure after the file was saved, kept with every one before it.
    void Warn(std::string warning);
    // Each warning on a line of its own; empty when there is none.
    [[nodiscard]] std::string Warnings() const;

  private:
    std::vector<std::string> warnings_;
};

// The steps of this system for the file of that name, opened for writing (a file the user may
// not write is refused, as a plain write would be), checked to be a regular file that still has
// a name. Throws CannotOpen, NotARegularFile or Removed.
[[nodiscard]] std::unique_ptr<SaveSteps> OpenForSave(const std::filesystem::path& name);

}  // namespace tkx::platform
