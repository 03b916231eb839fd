/*
 * Takes the part of the path after its last slash or backslash.
 */
#include "MSoundFile.h"

std::string MSoundFile::getFileName()
{
    const std::string path = getPath();
    const size_t cut = path.find_last_of("\\/");
    fileName = cut == std::string::npos ? path : path.substr(cut + 1);
    return fileName;
}
