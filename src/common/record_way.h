// How the record reaches the path the user gave, from what is found there:
// a file of its own is replaced whole, so that a reader never sees half a
// record; a pipe, a terminal, a device or a socket is written into, never
// replaced, since something else owns it.
#pragma once

// What a path names, once its links are followed.
enum path_kind : int {
    path_missing,       // nothing yet: a new file
    path_file,          // a regular file
    path_folder,        // a folder
    path_stream,        // a pipe, a character device (a terminal, /dev/null) or a socket
    path_block_device,  // a disk or a partition
};

enum record_way : int {
    way_replace,     // a new file beside it, renamed over it when whole
    way_write_into,  // opened as it is and written
    way_refuse,      // never written: it is a folder, or a disk
};

constexpr record_way choose_record_way(path_kind kind)
{
    return kind == path_missing || kind == path_file ? way_replace : kind == path_stream ? way_write_into : way_refuse;
}

// Why a record cannot be written, from the start or at the end.
enum record_problem : int {
    record_fine,
    record_no_folder,        // the folder it would be in is not there
    record_folder_closed,    // the folder is there, but no new file can be made in it
    record_is_folder,        // the path is a folder
    record_is_block_device,  // the path is a disk or a partition
    record_cannot_open,      // a pipe, device or socket that cannot be opened for writing
    record_cannot_follow,    // its links cannot be followed (a loop, a name too long)
    record_problem_count
};

// As the refusal ends: "vecload: --record cannot write "x": its folder is missing".
constexpr const char* record_problem_texts[record_problem_count] = {
    "it can",
    "its folder is missing",
    "no new file can be made in its folder",
    "it is a folder",
    "it is a block device, which the record would overwrite",
    "it cannot be opened for writing",
    "its links cannot be followed",
};
