-- The repository of published files.
--
-- ARQUIVO holds the repository key (destination folder plus file name); 1000
-- characters leave room for any path while an index on it still fits a page
-- of 8192 bytes.
--
-- DADOS holds one content line as the bytes read. VARCHAR(32765) is the
-- longest text a row can carry inline: lines are written and fetched in one
-- round trip each, with no BLOB handles. A longer line is refused, never cut.
-- Being over 8190 characters long, DADOS is left out of the search condition
-- of updates and deletes; ID and SEQUENCIA still identify the row.
CREATE TABLE REPOSITORIO (
    ID INTEGER,
    ARQUIVO VARCHAR(1000),
    DATA_HORA TIMESTAMP
);

CREATE TABLE REPOSITORIO_DADOS (
    ID INTEGER,
    SEQUENCIA INTEGER,
    DADOS VARCHAR(32765)
);

-- Header look-up by key, and content rows of one file in order: without
-- these every look-up and every row update scans the table.
CREATE INDEX REPOSITORIO_ARQUIVO ON REPOSITORIO (ARQUIVO);
CREATE INDEX REPOSITORIO_DADOS_ID_SEQ ON REPOSITORIO_DADOS (ID, SEQUENCIA);
