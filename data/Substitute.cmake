# cmake -DIN=... -DOUT=... -DTEXT_FILE=... -DKEY=... -P Substitute.cmake
# Writes IN to OUT with every @KEY@ replaced by TEXT_FILE's contents.
file(READ ${IN} content)
file(READ ${TEXT_FILE} text)
string(STRIP "${text}" text)
string(REPLACE "@${KEY}@" "${text}" content "${content}")
file(WRITE ${OUT}.new "${content}")
file(RENAME ${OUT}.new ${OUT})
