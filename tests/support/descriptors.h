// Test support: who still holds a file that has lost its last name.
#ifndef QUILLBOX_TESTS_SUPPORT_DESCRIPTORS_H_
#define QUILLBOX_TESTS_SUPPORT_DESCRIPTORS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

namespace quillbox::testing {

// The descriptors of this process on the file `inode`, which has no name.
int UnlinkedDescriptorsOn(ino_t inode);

// The number of descriptors of each child of this process that holds the
// file `file`, which has no name. (Children only: once freed, another
// process may have a file of the same number.)
std::vector<int> ChildrenHolding(const struct stat& file);

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_DESCRIPTORS_H_
