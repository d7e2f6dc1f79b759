/*
 * Maps an error number to a fixed phrase through one stateless switch, with a fallback that keeps
 * the number.
 */
#include "hosts/shared/formats/giferror.h"

#include <gif_lib.h>

namespace gif {

// Encoder (E_) and decoder (D_) codes are distinct numbers, so one switch takes both and paired
// cases share a phrase.
std::string why(int code) {
  switch (code) {
    case E_GIF_ERR_OPEN_FAILED:
    case D_GIF_ERR_OPEN_FAILED: return "cannot open the file";
    case E_GIF_ERR_WRITE_FAILED: return "cannot write the file";
    case E_GIF_ERR_HAS_SCRN_DSCR: return "the screen descriptor was written twice";
    case E_GIF_ERR_HAS_IMAG_DSCR: return "an image was begun before the last one ended";
    case E_GIF_ERR_NO_COLOR_MAP:
    case D_GIF_ERR_NO_COLOR_MAP: return "neither a global nor a local colour table";
    case E_GIF_ERR_DATA_TOO_BIG:
    case D_GIF_ERR_DATA_TOO_BIG: return "an image holds more pixels than its width times its height";
    case E_GIF_ERR_NOT_ENOUGH_MEM:
    case D_GIF_ERR_NOT_ENOUGH_MEM: return "out of memory";
    case E_GIF_ERR_DISK_IS_FULL: return "the disk is full";
    case E_GIF_ERR_CLOSE_FAILED:
    case D_GIF_ERR_CLOSE_FAILED: return "cannot close the file";
    case E_GIF_ERR_NOT_WRITEABLE: return "the file is not open for writing";
    // A short count from the reader's input callback can end here; Reader::open by path replaces
    // this text with the spool's own trouble when it has one.
    case D_GIF_ERR_READ_FAILED: return "the file ends early";
    case D_GIF_ERR_NOT_GIF_FILE: return "not a GIF file";
    case D_GIF_ERR_NO_SCRN_DSCR: return "no screen descriptor";
    case D_GIF_ERR_NO_IMAG_DSCR: return "no image descriptor";
    // Reader::scan and Reader::play also pass this code themselves, for a record that is neither
    // image, extension nor terminator.
    case D_GIF_ERR_WRONG_RECORD: return "a block of an unknown type";
    case D_GIF_ERR_NOT_READABLE: return "the file is not open for reading";
    case D_GIF_ERR_IMAGE_DEFECT: return "a damaged image";
    case D_GIF_ERR_EOF_TOO_SOON: return "an image ends before all its pixels";
    // Codes without a case keep their number: 0 gives "a damaged file (giflib error 0)".
    default: return "a damaged file (giflib error " + std::to_string(code) + ")";
  }
}

}  // namespace gif
