-- Run on a new private template after zemtapri.sql, with the common file
-- attached under the name "common": copies the column metadata that the
-- user's view columns are joined with. A user's file keeps the copy its
-- template had when the user's file was made.

INSERT INTO ZEMTATM_COLUMN SELECT * FROM common.ZEMTATM_COLUMN;
INSERT INTO ZEMTATM_LCOLUMN SELECT * FROM common.ZEMTATM_LCOLUMN;
