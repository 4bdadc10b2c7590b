#pragma once

#include <QString>

// A size on disk or in transit as people read it: in decimal units with their
// usual names, as file managers and the model server's own tools show them
// ("812 kB", "986 MB", "4.7 GB"). Every size the user reads is written in
// these units, so that two figures on screen can be compared.
QString byte_size_text(qint64 bytes);
