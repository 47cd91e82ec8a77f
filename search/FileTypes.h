#pragma once
// The file types the program hands to file dialogs, drop targets and file
// operations: the saved-search document type and four general types (any
// file or folder, folders, aliases, applications), made once and never
// changed. Their Mac type and creator codes are kept: the saved-search type's
// are stamped on every written saved-search file (as the
// user.com.apple.FinderInfo xattr, when the file system takes it).
//
// On Linux a type is matched by its MIME type (shared-mime-info) where it has
// one: the saved search is "application/x-zelvane-search" (the MIME package
// the install step lays out), folders "inode/directory", aliases — symbolic
// links — "inode/symlink". Applications are desktop entries, so the
// application type's extension is ".desktop" (not a bundle's ".app") and its
// MIME type "application/x-desktop". "Any" has neither: it takes everything.
//
// Any thread (the types are constants).
#include <cstdint>
#include <string>
#include <vector>

namespace FileTypes {

struct DocumentType {
  const char* name;           ///< "Zelvane's Saved Search"; "special/..." for the general types
  const char* extension;      ///< ".zvn" (with its dot); "" for none
  const char* macType;        ///< ".ZvN"; "" for none
  const char* macCreator;     ///< "ZvNl"; "" for none
  const char* mimeType = "";  ///< the MIME type this system matches; "" for any
  const char* uti = "";       ///< the uniform type identifier; "" when not set
};

/// The saved-search document type.
const DocumentType& SavedSearch();
/// Any file or folder ("special/any", "????"/"????"): drops on the where
/// pop-up, the results window and the file-drop text fields.
const DocumentType& Any();
/// Folders ("special/folder", "fold"/"MACS", public.folder): the folder
/// dialog and the drops of the special-folders sheet.
const DocumentType& SpecialFolder();
/// Applications ("Any Application", com.apple.application): the chooser of
/// the application that results are passed to.
const DocumentType& AnyApplication();
/// Aliases ("special/alias", "fdrp"/"MACS"): made and held like the others;
/// nothing reads it.
const DocumentType& SpecialAlias();

/// The five types in the order they are made: saved search, any, folder,
/// alias, application.
std::vector<const DocumentType*> All();

/// Whether a file name carries the type's extension (compared without regard
/// to ASCII letter case); false for a type without one.
bool HasExtension(const DocumentType& type, const std::string& fileName);

/// A file-dialog name filter: "Zelvane's Saved Search (*.zvn)"; a type without
/// an extension gives its name and "(*)".
std::string NameFilter(const DocumentType& type);

}  // namespace FileTypes
