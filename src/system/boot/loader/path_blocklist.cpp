// TEMPORARY: an empty blocklist so that the tree links; replaced by the path
// blocklist.

#include <boot/path_blocklist.h>

PathBlocklist::PathBlocklist()
{
}


PathBlocklist::~PathBlocklist()
{
}
