// The Win32 calls of the Windows file layer, behind a table of the engine's own.
//
// win32/file_io.cpp makes every call that touches the file system through Win32Calls(): the real
// functions by default. A test replaces entries to make one call fail as a full disk, a volume
// without hard links or a file system without ReplaceFile would, and restores the table after
// (Win32CallsOverride). Only the file layer and its tests include this header.
#pragma once

#include <windows.h>

namespace quenlow::files {

struct Win32CallTable {
  decltype(&::CreateFileA) CreateFileA = &::CreateFileA;
  decltype(&::ReadFile) ReadFile = &::ReadFile;
  decltype(&::WriteFile) WriteFile = &::WriteFile;
  decltype(&::FlushFileBuffers) FlushFileBuffers = &::FlushFileBuffers;
  decltype(&::CloseHandle) CloseHandle = &::CloseHandle;
  decltype(&::GetFileType) GetFileType = &::GetFileType;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle = &::GetFileInformationByHandle;
  decltype(&::SetFileInformationByHandle) SetFileInformationByHandle = &::SetFileInformationByHandle;
  decltype(&::GetFileAttributesA) GetFileAttributesA = &::GetFileAttributesA;
  decltype(&::GetFullPathNameA) GetFullPathNameA = &::GetFullPathNameA;
  decltype(&::CreateHardLinkA) CreateHardLinkA = &::CreateHardLinkA;
  decltype(&::ReplaceFileA) ReplaceFileA = &::ReplaceFileA;
  decltype(&::MoveFileExA) MoveFileExA = &::MoveFileExA;
  decltype(&::DeleteFileA) DeleteFileA = &::DeleteFileA;
};

// The table the file layer calls through.
Win32CallTable& Win32Calls();

// Replaces the table for the life of the object and puts the previous one back after.
class Win32CallsOverride {
 public:
  explicit Win32CallsOverride(const Win32CallTable& table) : saved_(Win32Calls()) { Win32Calls() = table; }
  Win32CallsOverride(const Win32CallsOverride&) = delete;
  Win32CallsOverride& operator=(const Win32CallsOverride&) = delete;
  ~Win32CallsOverride() { Win32Calls() = saved_; }

 private:
  Win32CallTable saved_;
};

}  // namespace quenlow::files
