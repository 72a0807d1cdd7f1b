// qmFileOwner: what a file record tells when its last reference goes. The
// file system job owns records that are not part of a package.
#pragma once

class qmManagedFile;

class qmFileOwner {
public:
    // Takes back a record whose reference count reached 0 (it has already
    // left the file table).
    virtual void ReleaseFile(qmManagedFile* file) = 0;

protected:
    virtual ~qmFileOwner() {}
};
