#pragma once

#include <QString>

#include <optional>

namespace sayloom {

// Paths built from stored text (a meeting's folder name, an attachment's file name, a
// screenshot's image path). Such text comes from the store, from imports and from peers, so it
// is checked before it becomes part of a path: a resolved path never leaves the folder it is
// meant to be in.
namespace RecordPaths {

// One plain path component: not empty, no "/", no NUL, not "." and not "..".
bool isSafeComponent(const QString &name);
// A relative path of safe components joined by "/" ("shots/A.png"): no leading "/", no empty,
// "." or ".." component.
bool isSafeRelativePath(const QString &path);

// `folder` + "/" + `component`, or none when the component is not safe.
std::optional<QString> child(const QString &folder, const QString &component);
// `folder` + "/" + `relativePath`, or none when the path is not a safe relative path.
std::optional<QString> descendant(const QString &folder, const QString &relativePath);

} // namespace RecordPaths

} // namespace sayloom
